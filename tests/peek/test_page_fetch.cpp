#include <gtest/gtest.h>

#include <string>

#include "peek/page_fetch.h"
#include "support/site_server.h"

namespace lumio::peek {
namespace {

TEST(PageAddressTest, SplitsHostPathAndPort) {
    const PageAddress page = SplitPageAddress("http://127.0.0.1:8080/watch?v=1");
    EXPECT_EQ(page.host, "127.0.0.1:8080");
    EXPECT_EQ(page.path, "/watch?v=1");
    EXPECT_EQ(SplitPageAddress("http://host").host, "");
    EXPECT_EQ(SplitPageAddress("ftp:/x/y").path, "");
    // Outside text must not add request lines.
    EXPECT_EQ(SplitPageAddress("http://h/a b\r\nX-Evil: 1\x7F").path, "/a%20b%0D%0AX-Evil:%201%7F");
    EXPECT_EQ(SplitPageAddress("http://h\r\nX: 1/p").host, "");
    EXPECT_FALSE(page.secure);

    // The first scheme in the text decides, as "http://" alone did before.
    const PageAddress secure = SplitPageAddress("https://h:8443/watch?u=http://x/");
    EXPECT_TRUE(secure.secure);
    EXPECT_EQ(secure.host, "h:8443");
    EXPECT_EQ(secure.path, "/watch?u=http://x/");
    const PageAddress plain = SplitPageAddress("http://h/r?u=https://x/");
    EXPECT_FALSE(plain.secure);
    EXPECT_EQ(plain.host, "h");
    EXPECT_EQ(SplitPageAddress("https://h").host, "");
    EXPECT_EQ(SplitHostPort("h", 443).port, 443);
    EXPECT_EQ(SplitHostPort("h:", 443).port, 443);
    EXPECT_EQ(SplitHostPort("h:8443", 443).port, 8443);

    struct Case {
        const char* host;
        const char* name;
        uint16_t port;
        bool valid;
    };
    const Case cases[] = {
        {"www.site.com", "www.site.com", 80, true},
        {"127.0.0.1:8080", "127.0.0.1", 8080, true},
        {"h:", "h", 80, true},
        {"h:0", "h", 0, false},
        {"h:65536", "h", 0, false},
        {"h:12ab", "h", 80, false},
    };
    for (const Case& c : cases) {
        const HostPort target = SplitHostPort(c.host);
        EXPECT_EQ(target.valid, c.valid) << c.host;
        EXPECT_EQ(target.name, c.name) << c.host;
        if (c.valid) {
            EXPECT_EQ(target.port, c.port) << c.host;
        }
    }
}

TEST(PageRequestTest, DirectAndProxyForms) {
    const PageAddress page{"site:81", "/watch?v=1"};
    EXPECT_EQ(BuildPageRequest(page, ProxyConfig{}),
              "GET /watch?v=1 HTTP/1.1\nHost: site:81\nAccept: */*\nRange: bytes= 0-\n"
              "Pragma: no-cache\nCache-Control: no-cache\n\n\n");

    ProxyConfig proxy;
    proxy.useProxy = 1;
    proxy.server = "127.0.0.1";
    proxy.port = 3128;
    proxy.useLogin = 1;
    proxy.user = "Aladdin";
    proxy.password = "open sesame";
    EXPECT_EQ(BuildPageRequest(page, proxy),
              "GET http://site:81/watch?v=1 HTTP/1.1\nHost: site:81\nAccept: */*\n"
              "Proxy-Authorization: Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==\r\n"
              "Range: bytes= 0-\nPragma: no-cache\nCache-Control: no-cache\n\n\n");

    // A secure page goes through the tunnel: the proxy login stays with the CONNECT.
    const PageAddress secure{"site", "/watch?v=1", true};
    EXPECT_EQ(BuildPageRequest(secure, proxy),
              "GET /watch?v=1 HTTP/1.1\nHost: site\nAccept: */*\nRange: bytes= 0-\n"
              "Pragma: no-cache\nCache-Control: no-cache\n\n\n");

    proxy.useLogin = 0;
    EXPECT_EQ(BuildPageRequest(page, proxy).find("Proxy-Authorization"), std::string::npos);
}

TEST(BodyFramingTest, LengthIsDecimalAndChunkedMatchesBothSpacings) {
    struct Case {
        const char* header;
        BodyKind kind;
        uint64_t length;
    };
    const Case cases[] = {
        {"http/1.1 200 ok\r\ncontent-length: 1234  ", BodyKind::Length, 1234},
        // Leading zeros are not octal and "0x" is not hexadecimal.
        {"content-length: 010", BodyKind::Length, 10},
        {"content-length: 0x10", BodyKind::Length, 0},
        {"content-length: 99999999999", BodyKind::Length, 99999999999ull},
        {"transfer-encoding: chunked", BodyKind::Chunked, 0},
        {"transfer-encoding:  chunked", BodyKind::Chunked, 0},
        {"content-type: text/html", BodyKind::None, 0},
    };
    for (const Case& c : cases) {
        const BodyFraming framing = ReadBodyFraming(c.header);
        EXPECT_EQ(framing.kind, c.kind) << c.header;
        EXPECT_EQ(framing.length, c.length) << c.header;
    }
}

TEST(ChunkSizeTest, HexWithExtensionsAndBlanks) {
    uint64_t size = 0;
    EXPECT_TRUE(ParseChunkSize("1A \t", size));
    EXPECT_EQ(size, 26u);
    EXPECT_TRUE(ParseChunkSize("ff;name=value", size));
    EXPECT_EQ(size, 255u);
    EXPECT_TRUE(ParseChunkSize("0", size));
    EXPECT_EQ(size, 0u);
    EXPECT_FALSE(ParseChunkSize("", size));
    EXPECT_FALSE(ParseChunkSize("zz", size));
    EXPECT_FALSE(ParseChunkSize("1000000000000000000", size));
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
