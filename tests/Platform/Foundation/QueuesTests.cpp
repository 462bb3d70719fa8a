#include <Foundation/BackgroundQueue.h>
#include <Foundation/LocalTrust.h>
#include <Foundation/MainQueue.h>
#include <Foundation/NotificationCenter.h>
#include <Foundation/SerialQueue.h>
#include <gmock/gmock.h>

#include <QUrl>
#include <future>
#include <thread>

#include "support/WaitFor.h"

namespace parlowen {
namespace {

using parlowen::testing::waitFor;

TEST(SerialQueueTest, RunsAllWorkInOrderOnOneThreadThoughItIsDropped) {
    std::vector<std::pair<int, std::thread::id>> seen;
    {
        SerialQueue queue("ordered");
        for (int i = 0; i < 1000; ++i)
            queue.async([&, i] { seen.emplace_back(i, std::this_thread::get_id()); });
    }
    ASSERT_EQ(seen.size(), 1000U);
    for (int i = 0; i < 1000; ++i)
        EXPECT_EQ(seen[static_cast<std::size_t>(i)], std::pair(i, seen.front().second));
    EXPECT_NE(seen.front().second, std::this_thread::get_id());
}

TEST(SerialQueueTest, CanBeDroppedByItsOwnWork) {
    auto queue = std::make_shared<SerialQueue>("self");
    std::promise<void> submitted, after;
    queue->async([mine = queue, gate = submitted.get_future().share()]() mutable {
        gate.wait();
        mine.reset(); // the last owner
    });
    queue->async([&after] { after.set_value(); });
    queue.reset();
    submitted.set_value();
    EXPECT_EQ(after.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
}

TEST(MainQueueTest, WorkFromAnyThreadRunsLaterOnTheMainThreadInOrderUnlessItsContextIsGone) {
    std::vector<int> seen;
    const auto note = [&](int value) { seen.push_back(isMainThread() ? value : -1); };
    auto context = std::make_unique<QObject>();
    auto shared = std::make_shared<int>(7);
    onMain(QPointer<QObject>(context.get()), [&] { note(-2); });
    afterDelay(0.0, QPointer<QObject>(context.get()), [&] { note(-3); });
    onMain(std::weak_ptr<int>(shared), [&](int&) { note(-4); });
    onMain([&] { note(1); });
    EXPECT_TRUE(seen.empty());
    context.reset();
    shared.reset();
    inBackground([&] {
        EXPECT_FALSE(isMainThread());
        onMain([&] { note(2); });
        onMainAfter(0.02, [&] { note(4); });
        onMain([&] { note(3); });
    });
    waitForBackground();
    ASSERT_TRUE(waitFor([&] { return seen.size() == 4; }));
    EXPECT_EQ(seen, (std::vector{1, 2, 3, 4}));
}

TEST(NotificationCenterTest, DeliversInOrderToLivingObserversThatMayAddOthersAndEndContexts) {
    NotificationCenter center;
    QObject first;
    auto second = std::make_unique<QObject>();
    std::vector<std::string> seen;
    center.observe("a", &first, [&](const Notification& n) {
        seen.push_back("first " + n.name.toStdString());
        if (n.userInfo["type"].toInt() == 2)
            return;
        second.reset();
        for (int i = 0; i < 50; ++i) // they hear the next notification
            center.observe("a", &first, [&](const Notification&) { seen.emplace_back("added"); });
    });
    center.observe("a", second.get(), [&](const Notification&) { seen.emplace_back("second"); });
    center.observe("b", &first, [&](const Notification&) { seen.emplace_back("b"); });

    center.post("a", nullptr, {{"type", 2}});
    EXPECT_THAT(seen, ::testing::ElementsAre("first a", "second"));
    center.post("a");
    EXPECT_THAT(seen, ::testing::ElementsAre("first a", "second", "first a"));
    center.post("a", nullptr, {{"type", 2}});
    EXPECT_EQ(seen.size(), 54U);
}

TEST(LocalTrustTest, IsForTheNamedLoopbackHostAlone) {
    const auto isCovered = [](const char* url, const char* trusted = nullptr) {
        const QString host = QUrl(QString::fromUtf8(url)).host();
        return LocalTrust{trusted ? QString::fromUtf8(trusted) : host, "PEM"}.covers(host);
    };
    for (const char* url : {"https://127.0.0.1:47615/api/v1", "https://127.255.0.9", "https://[::1]:8443",
                            "https://LocalHost/x", "https://user:secret@127.0.0.1"})
        EXPECT_TRUE(isCovered(url)) << url;
    for (const char* url :
         {"https://example.org", "https://127.0.0.1.example.org", "https://127.0.0.1@example.org",
          "https://localhost.example.org", "https://localhost.", "https://my.localhost", "https://[::ffff:127.0.0.1]",
          "https://127.0.0.1.", "https://128.0.0.1", "https://0.0.0.0", "https://[::]", "https://[::2]", "nonsense"})
        EXPECT_FALSE(isCovered(url)) << url;
    EXPECT_FALSE(isCovered("https://localhost", "127.0.0.1"));
    EXPECT_FALSE((LocalTrust{"localhost", {}}).covers("localhost"));
    EXPECT_FALSE(isLoopbackHost("127.0.0.1\n"));
    EXPECT_FALSE(isLoopbackHost("127.0.0.256"));
}

} // namespace
} // namespace parlowen
