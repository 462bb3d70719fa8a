#include <Foundation/LocalTrust.h>
#include <gtest/gtest.h>

#include <QUrl>

namespace parlowen {
namespace {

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
