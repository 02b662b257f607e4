#include <gtest/gtest.h>

#include <string>

#include "net/http_request.h"
#include "peek/page_fetch.h"
#include "support/site_server.h"

namespace lumio::peek {
namespace {

std::string PageRequest(const HttpAddress& page, const ProxyConfig& proxy) {
    HttpRequestOptions options;
    options.layout = HttpRequestLayout::kPage;
    return BuildHttpRequest(page, proxy, options);
}

TEST(PageRequestTest, DirectAndProxyForms) {
    const HttpAddress page{"site", 81, "/watch?v=1"};
    EXPECT_EQ(PageRequest(page, ProxyConfig{}),
              "GET /watch?v=1 HTTP/1.1\nHost: site:81\nAccept: */*\nRange: bytes= 0-\n"
              "Pragma: no-cache\nCache-Control: no-cache\n\n\n");

    ProxyConfig proxy;
    proxy.useProxy = 1;
    proxy.server = "127.0.0.1";
    proxy.port = 3128;
    proxy.useLogin = 1;
    proxy.user = "Aladdin";
    proxy.password = "open sesame";
    EXPECT_EQ(PageRequest(page, proxy),
              "GET http://site:81/watch?v=1 HTTP/1.1\nHost: site:81\nAccept: */*\n"
              "Proxy-Authorization: Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==\r\n"
              "Range: bytes= 0-\nPragma: no-cache\nCache-Control: no-cache\n\n\n");

    // A secure page goes through the tunnel: the proxy login stays with the CONNECT.
    const HttpAddress secure{"site", 443, "/watch?v=1", true};
    EXPECT_EQ(PageRequest(secure, proxy),
              "GET /watch?v=1 HTTP/1.1\nHost: site\nAccept: */*\nRange: bytes= 0-\n"
              "Pragma: no-cache\nCache-Control: no-cache\n\n\n");

    proxy.useLogin = 0;
    EXPECT_EQ(PageRequest(page, proxy).find("Proxy-Authorization"), std::string::npos);
}

TEST(GunzipTest, DecompressesMembersAndRefusesBadData) {
    std::string out;
    EXPECT_TRUE(GunzipPage(test::GzipBytes("hello ") + test::GzipBytes("world"), out));
    EXPECT_EQ(out, "hello world");

    const std::string page = test::GzipBytes(std::string(100000, 'x'));
    EXPECT_FALSE(GunzipPage(page.substr(0, page.size() - 5), out)) << "truncated";
    EXPECT_FALSE(GunzipPage("<html>plain</html>", out));
    EXPECT_FALSE(GunzipPage("", out));
    EXPECT_FALSE(GunzipPage(page + "junk", out));
}

TEST(GunzipTest, BombStopsAtTheLimit) {
    // 1 MiB of zeros compresses to about 1 KiB; a limit below the output fails the fetch.
    const std::string bomb = test::GzipBytes(std::string(1 << 20, '\0'));
    std::string out;
    EXPECT_FALSE(GunzipPage(bomb, out, 512 * 1024));
    EXPECT_TRUE(out.empty());
    EXPECT_TRUE(GunzipPage(bomb, out, 1 << 20));
    EXPECT_EQ(out.size(), 1u << 20);
    EXPECT_FALSE(GunzipPage(bomb, out, bomb.size() - 1)) << "compressed size over the limit";
}

TEST(PageTextTest, StopsAtZeroAndRepairsMalformedUtf8) {
    EXPECT_EQ(DecodePageText(std::string("ab\0cd", 5)), "ab");
    EXPECT_EQ(DecodePageText("caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"),
              "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80");
    const std::string replacement = "\xEF\xBF\xBD";
    EXPECT_EQ(DecodePageText("a\xC3"), "a" + replacement);
    EXPECT_EQ(DecodePageText("\xC0\xAF"), replacement + replacement) << "overlong";
    EXPECT_EQ(DecodePageText("\xED\xA0\x80"), replacement + replacement + replacement)
        << "surrogate";
    EXPECT_EQ(DecodePageText("\xFF"), replacement);
}

}  // namespace
}  // namespace lumio::peek
