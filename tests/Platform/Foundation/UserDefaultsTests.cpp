#include "support/CapturedLog.h"
#include "support/TemporaryDirectory.h"
#include "support/Testing.h"
#include "support/WaitFor.h"
#include <Foundation/BackgroundQueue.h>
#include <Foundation/LocalTrust.h>
#include <Foundation/MainQueue.h>
#include <Foundation/NotificationCenter.h>
#include <Foundation/SerialQueue.h>
#include <Foundation/UserDefaults.h>
#include <QtCore>
#include <future>

namespace parlowen::testing {
namespace {

QByteArray contentOf(const QString& path) { return QByteArray::fromStdString(contentsOf(path.toStdString())); }
void fill(const QString& path, const QByteArray& bytes) { writeFile(path.toStdString(), bytes.toStdString()); }

unsigned othersMay(const QString& path) { return modeOf(path.toStdString()) & 077U; }

struct UserDefaultsTest : ::testing::Test {
    /// The files of such a name that hold exactly these bytes.
    QStringList filesLike(const QString& pattern, const QByteArray& bytes) const {
        QStringList found = QDir(directory_.path()).entryList({pattern}, QDir::Files);
        found.removeIf([&](const QString& name) { return contentOf(directory_.filePath(name)) != bytes; });
        return found;
    }

    QTemporaryDir directory_;
    const QString path_ = directory_.filePath("parlowen.ini");
};

TEST_F(UserDefaultsTest, ValuesOfEveryTypeComeBackFromTheFile) {
    const QString odd = "@a \"b\" = c; d, \\ 中文\n";
    const QByteArray bytes("{\"name\":\"英语\"}\0\xff", 18);
    {
        UserDefaults defaults(path_);
        defaults.setString("text", odd);
        defaults.setString("empty", QString());
        defaults.setBoolean("off", false);
        defaults.setInteger("largest", std::numeric_limits<qint64>::max());
        defaults.setData("data", bytes);
        defaults.setString("gone", "x");
        defaults.remove("gone");
    }
    const UserDefaults defaults(path_);
    EXPECT_EQ(defaults.string("text"), odd);
    EXPECT_EQ(defaults.string("empty"), QString(""));
    EXPECT_EQ(defaults.boolean("off"), false);
    EXPECT_EQ(defaults.integer("largest"), std::numeric_limits<qint64>::max());
    EXPECT_EQ(defaults.data("data"), bytes);
    EXPECT_EQ(defaults.string("gone"), std::nullopt);
    EXPECT_TRUE(!defaults.data("text") && !defaults.string("data") && !defaults.integer("text") &&
                !defaults.boolean("text"))
        << "another type than the one asked for is no value";
}

TEST_F(UserDefaultsTest, EveryReadSeesWhatOthersWroteAndOneWriterAtATimeAddsToIt) {
    UserDefaults one(path_);
    const UserDefaults other(path_);
    for (int i = 0; i < 10; ++i) { // quickly, and none changes the file's size
        one.setInteger("number", i);
        EXPECT_EQ(other.integer("number"), i);
    }
    fill(path_, "[General]\nkey=by hand\n");
    EXPECT_EQ(one.string("key"), "by hand");
    QLockFile otherProgram(path_ + ".lock");
    ASSERT_TRUE(otherProgram.lock());
    auto mine = std::async(std::launch::async, [this] { UserDefaults(path_).setString("mine", "kept"); });
    EXPECT_EQ(mine.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    fill(path_, "[General]\nother=kept\n");
    otherProgram.unlock();
    mine.get();
    const UserDefaults read(path_);
    EXPECT_EQ(read.string("mine"), "kept");
    EXPECT_EQ(read.string("other"), "kept");
}

TEST_F(UserDefaultsTest, WritesToTheFileBehindALink) {
    QDir(directory_.path()).mkdir("real");
    const QString real = directory_.filePath("real/settings.ini"), second = directory_.filePath("second.ini");
    ASSERT_TRUE(QFile::link("real/settings.ini", second)); // to nothing yet
    ASSERT_TRUE(QFile::link("second.ini", path_));
    UserDefaults(path_).setString("key", "value");
    UserDefaults(path_).setString("other", "value");
    EXPECT_TRUE(QFileInfo(path_).isSymLink() && QFileInfo(second).isSymLink());
    EXPECT_EQ(UserDefaults(real).string("key"), "value");
    EXPECT_EQ(othersMay(real), 0U);
}

TEST_F(UserDefaultsTest, OnlyTheOwnerMayReadTheFile) {
    const QString nested = directory_.filePath("config/parlowen/parlowen.ini");
    UserDefaults(nested).setString("key", "value");
    EXPECT_EQ(othersMay(nested) | othersMay(directory_.filePath("config/parlowen")), 0U);
    fill(path_, "[General]\nkey=open to all\n");
    QFile::setPermissions(path_, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    UserDefaults tightened(path_);
    EXPECT_EQ(othersMay(path_), 0U);
    tightened.setString("other", "value");
    EXPECT_EQ(othersMay(path_), 0U);
    EXPECT_EQ(tightened.string("key"), "open to all");
}

TEST_F(UserDefaultsTest, GarbageAndHalfFilesAreKeptUnderAnotherName) {
    {
        UserDefaults defaults(path_);
        defaults.setString("LOGIN_TOKEN", "some token, quoted");
        defaults.setData("userInfo", "{\"nick_name\":\"小明\",\"type\":2}");
    }
    const QByteArray whole = contentOf(path_);
    std::vector<QByteArray> unreadable = {QByteArray("\x7f\x45LF\0\0key=value\n", 16), "[General]\nkey=\xff\xfe\n",
                                          "[General]\nkey=value\nno line of a settings file\n",
                                          "[General]\nkey=\"value that never ends\nother=1\n"};
    const std::size_t garbage = unreadable.size();
    for (qsizetype length = 1; length < whole.size(); ++length)
        unreadable.push_back(whole.first(length));
    for (std::size_t i = 0; i < unreadable.size(); ++i) {
        SCOPED_TRACE(unreadable[i].toStdString());
        const QString path = directory_.filePath(QString("%1.ini").arg(i));
        fill(path, unreadable[i]);
        const CapturedLog log;
        UserDefaults defaults(path);
        const bool setAside = contentOf(path) != unreadable[i]; // some halves are whole files
        EXPECT_TRUE(setAside || i >= garbage);
        EXPECT_EQ(defaults.string("key"), std::nullopt);
        ASSERT_THAT(log.lines(), SizeIs(setAside ? 1 : 0));
        const QStringList kept = filesLike(QString("%1.ini*").arg(i), unreadable[i]);
        ASSERT_THAT(kept, SizeIs(1));
        EXPECT_TRUE(!setAside || (log.lines()[0].contains(path) && log.lines()[0].contains(kept[0])));
        if (i < garbage)
            defaults.setString("key", "new");
        EXPECT_EQ(UserDefaults(path).string("key").has_value(), i < garbage);
    }
}

TEST_F(UserDefaultsTest, AFullDiskLeavesTheOldFileWholeAndSaysSo) {
    for (const rlim_t room : {0, 100}) {
        const QString path = directory_.filePath(QString("full%1.ini").arg(room));
        UserDefaults defaults(path);
        defaults.setString("token", "old");
        const QByteArray before = contentOf(path);
        const QString large(10'000, 'x');
        const CapturedLog log;
        {
            const FileSizeLimit full(room);
            defaults.setString("token", large);
            EXPECT_EQ(contentOf(path), before);
            EXPECT_EQ(defaults.string("token"), large) << "the session goes on with the new value";
            EXPECT_FALSE(defaults.synchronize());
        }
        EXPECT_THAT(log.linesWith("❌ Saving the settings to " + path), SizeIs(2));
        EXPECT_TRUE(defaults.synchronize());
        EXPECT_THAT(log.lines(), SizeIs(2));
        EXPECT_TRUE(contentOf(path).contains(large.toUtf8())) << "saved once there is room again";
    }
}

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
} // namespace parlowen::testing
