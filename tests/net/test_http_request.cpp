/*
 * Checks the request-building pieces without any network. SplitHttpAddress turns an address into
 * host, port, path and a secure flag, and BuildHttpRequest writes the request text from that split
 * plus proxy settings and options. CheckProxyLogin and BasicCredentials must agree on how long a
 * login may be, and IsHeaderBlock vets the extra header text. The Request helper chains split and
 * build, so each build test also needs its address to split. Requests are compared whole or by
 * substring, so header order and the exact CRLF bytes are part of what is tested.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "net/http_address.h"
#include "net/http_request.h"
#include "net/proxy_login.h"

namespace lumio {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// One parameter row: the host, port, path and secure flag expected for an address; secure defaults
// to false, so only https rows set it.
struct SplitCase {
    const char* name;
    std::string address;
    std::string host;
    int port;
    std::string path;
    bool secure = false;
};

class SplitHttpAddressTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitHttpAddressTest, SplitsHostPortAndPath) {
    const SplitCase& c = GetParam();
    HttpAddress split;
    ASSERT_TRUE(SplitHttpAddress(c.address, split));
    EXPECT_EQ(split.host, c.host);
    EXPECT_EQ(split.port, c.port);
    EXPECT_EQ(split.path, c.path);
    EXPECT_EQ(split.secure, c.secure);
}

// The last lambda turns each row's name into the test's suffix, so names must be unique
// identifiers. Port digits are read up to the first non-digit: "h:12x" gives 12, and "h:" gives 0.
INSTANTIATE_TEST_SUITE_P(
    Addresses, SplitHttpAddressTest,
    ::testing::Values(
        SplitCase{"PortAndQuery", "http://h:8080/a/b?c=d", "h", 8080, "/a/b?c=d"},
        SplitCase{"DefaultPort", "http://h/a", "h", 80, "/a"},
        SplitCase{"NoPath", "http://h", "h", 80, "/"},
        SplitCase{"NoPathWithPort", "http://h:81", "h", 81, "/"},
        SplitCase{"SchemeNotAtStart", "xx http://h/p", "h", 80, "/p"},
        SplitCase{"ColonOnlyInPath", "http://h/a:9", "h", 80, "/a:9"},
        SplitCase{"PortWithoutDigits", "http://h:/a", "h", 0, "/a"},
        SplitCase{"DigitsAsFarAsTheyGo", "http://h:12x/a", "h", 12, "/a"},
        // After an '@' the port follows the first ':' behind it; the host is cut at
        // the first ':' of the authority.
        SplitCase{"UserInfoWithPort", "http://u@h:8081/a", "u@h", 8081, "/a"},
        SplitCase{"UserInfoWithoutPort", "http://u@h/a", "u@h", 80, "/a"},
        // The authority ends at the first '/', '?' or '#': an '@' behind it is the path's.
        SplitCase{"AtInThePath", "http://h:8080/media/u@x:9/clip.mp4", "h", 8080,
                  "/media/u@x:9/clip.mp4"},
        SplitCase{"AtInThePathWithoutPort", "http://h/a@b:9", "h", 80, "/a@b:9"},
        SplitCase{"UserInfoThenColonInPath", "http://u@h/a:9", "u@h", 80, "/a:9"},
        SplitCase{"AtInTheQuery", "http://h:81?u@x:9", "h", 81, "/?u@x:9"},
        SplitCase{"AtInTheFragment", "http://h#u@x:9", "h", 80, "/#u@x:9"},
        // Bytes that would break the request line are percent-encoded.
        SplitCase{"UnsafePathBytes", "http://h/a b\r\nX: y\x7f", "h", 80, "/a%20b%0D%0AX:%20y%7F"},
        SplitCase{"SecureDefaultPort", "https://h/a", "h", 443, "/a", true},
        SplitCase{"SecurePort", "https://h:8443/a", "h", 8443, "/a", true},
        SplitCase{"SecureUserInfo", "https://u@h/a", "u@h", 443, "/a", true},
        // The first scheme in the text decides.
        SplitCase{"SecureFirst", "https://h/r?u=http://x/", "h", 443, "/r?u=http://x/", true},
        SplitCase{"PlainFirst", "http://h/r?u=https://x/", "h", 80, "/r?u=https://x/"}),
    [](const auto& info) { return info.param.name; });

// Each address must make SplitHttpAddress return false; what the split holds after a refusal is
// not checked. 65536 is one past the 16-bit maximum, and the eleven-digit port must be refused
// rather than wrapped.
TEST(SplitHttpAddressTest, RefusesAddressesThatCannotGoOnTheWire) {
    const std::string refused[] = {
        "ftp://h/a",            // no http:// or https://
        "https://h\r\nX: y/a",  // a header smuggled into a secure host
        "HTTP://h/a",           // the scheme is matched as written
        "http://h\r\nX: y/a",   // a header smuggled into the host
        "http://h x/a",         // space in the host
        "http://h:65536/a",     // port beyond 16 bits
        "http://h:99999999999/a",
    };
    for (const std::string& address : refused) {
        HttpAddress split;
        EXPECT_FALSE(SplitHttpAddress(address, split)) << address;
    }
}

// The build runs even when the split fails, so a bad address shows up as a mismatched request as
// well as a failed expectation.
std::string Request(const std::string& address, const ProxyConfig& proxy = {},
                    const HttpRequestOptions& options = {}) {
    HttpAddress split;
    EXPECT_TRUE(SplitHttpAddress(address, split));
    return BuildHttpRequest(split, proxy, options);
}

// Options in order are rangeStart, rangeEnd, user, password, an extra header block and a cookie.
// Through a plain proxy with useLogin the request line carries the whole address,
// Proxy-Authorization follows Authorization, and the extra block sits just before Connection.
TEST(BuildHttpRequestTest, WritesEveryLineInOrder) {
    ProxyConfig proxy{1, "proxy", 3128, 1, "pu", "pp"};
    HttpRequestOptions options{1000, 1999, "user", "pass", "Referer: r\r\n", "a=b"};
    EXPECT_EQ(Request("http://h:8080/a/b?c=d", proxy, options),
              "GET http://h:8080/a/b?c=d HTTP/1.1\r\n"
              "Host: h:8080\r\n"
              "Accept: */*\r\n"
              "Cookie: a=b\r\n"
              "Authorization: Basic dXNlcjpwYXNz\r\n"
              "Proxy-Authorization: Basic cHU6cHA=\r\n"
              "Range: bytes=1000-1999\r\n"
              "User-Agent: Mozilla/4.0 (compatible; MSIE 5.00; Windows 98)\r\n"
              "Pragma: no-cache\r\n"
              "Cache-Control: no-cache\r\n"
              "Referer: r\r\n"
              "Connection: Keep-Alive\r\n\r\n");
}

// Default options still send Range bytes=0-, because a zero rangeEnd means open-ended; empty
// cookie and credential fields write no line.
TEST(BuildHttpRequestTest, MinimalDirectRequest) {
    EXPECT_EQ(Request("http://h"),
              "GET / HTTP/1.1\r\n"
              "Host: h\r\n"
              "Accept: */*\r\n"
              "Range: bytes=0-\r\n"
              "User-Agent: Mozilla/4.0 (compatible; MSIE 5.00; Windows 98)\r\n"
              "Pragma: no-cache\r\n"
              "Cache-Control: no-cache\r\n"
              "Connection: Keep-Alive\r\n\r\n");
}

// useLogin 0 drops the proxy login even though a user and password are set; the absolute address
// has one slash before the path.
TEST(BuildHttpRequestTest, ProxyRequestLineHasOneSlashAndNoLoginWithoutUseLogin) {
    const std::string request = Request("http://h/a", ProxyConfig{1, "p", 3128, 0, "u", "x"});
    EXPECT_THAT(request, StartsWith("GET http://h/a HTTP/1.1\r\nHost: h\r\n"));
    EXPECT_THAT(request, Not(HasSubstr("Proxy-Authorization")));
}

// For https the request line holds only the path, and the proxy login is kept out of the request.
// Host drops the port only when it is the scheme's own default, so port 443 on http is written.
TEST(BuildHttpRequestTest, SecureRequestsKeepTheProxyLoginAndTheDefaultPortToThemselves) {
    const ProxyConfig proxy{1, "p", 3128, 1, "u", "x"};
    const std::string request = Request("https://h/a", proxy);
    EXPECT_THAT(request, StartsWith("GET /a HTTP/1.1\r\nHost: h\r\n"));
    EXPECT_THAT(request, Not(HasSubstr("Proxy-Authorization")));
    EXPECT_THAT(Request("https://h:8443/a"), HasSubstr("\r\nHost: h:8443\r\n"));
    EXPECT_THAT(Request("http://h:443/a"), HasSubstr("\r\nHost: h:443\r\n"));
}

// A rangeEnd of 0 leaves the range open. 5000000000 is beyond 32 bits and is still written whole.
TEST(BuildHttpRequestTest, RangeOpenEndedOrClosed) {
    EXPECT_THAT(Request("http://h/", {}, {1000, 0}), HasSubstr("\r\nRange: bytes=1000-\r\n"));
    EXPECT_THAT(Request("http://h/", {}, {1000, 1999}),
                HasSubstr("\r\nRange: bytes=1000-1999\r\n"));
    EXPECT_THAT(Request("http://h/", {}, {5000000000, 0}),
                HasSubstr("\r\nRange: bytes=5000000000-\r\n"));
}

// If-Range is written only when it is set and the layout is not kPage. CR and LF are stripped from
// its value, so the smuggled header stays inside the If-Range line.
TEST(BuildHttpRequestTest, IfRangeFollowsTheRangeOfAMediaRequestOnly) {
    HttpRequestOptions options{4096, 0};
    EXPECT_THAT(Request("http://h/", {}, options), Not(HasSubstr("If-Range")));
    options.ifRange = "\"5f-a\"\r\nX-Evil: 1";
    EXPECT_THAT(Request("http://h/", {}, options),
                HasSubstr("\r\nRange: bytes=4096-\r\nIf-Range: \"5f-a\"X-Evil: 1\r\nUser-Agent"));
    options.layout = HttpRequestLayout::kPage;
    EXPECT_THAT(Request("http://h/", {}, options), Not(HasSubstr("If-Range")));
}

// Authorization appears only when the user or the password is non-empty.
TEST(BuildHttpRequestTest, CredentialsOnlyWhenGiven) {
    EXPECT_THAT(Request("http://h/"), Not(HasSubstr("Authorization")));
    // A password alone is still sent, with an empty user.
    EXPECT_THAT(Request("http://h/", {}, {0, 0, "", "pw"}),
                HasSubstr("\r\nAuthorization: Basic OnB3\r\n"));
    // Too long for the header buffer: the value is left empty.
    EXPECT_THAT(Request("http://h/", {}, {0, 0, std::string(3000, 'u'), "p"}),
                HasSubstr("\r\nAuthorization: Basic \r\n"));
}

// The rule the console and the Preferences dialog apply is the one the header is built by: a
// login it lets through always goes out whole, one byte more never does.
TEST(ProxyLoginTest, TheRuleMatchesWhatTheHeaderCanCarry) {
    // The limit counts user, colon and password together: with a three-byte user, fits reaches
    // kMaxBasicLoginBytes exactly, and one byte more makes BasicCredentials return empty.
    const std::string fits(kMaxBasicLoginBytes - 4, 'p');  // "ann:" + fits
    EXPECT_EQ(CheckProxyLogin("ann", fits), ProxyLoginFault::kNone);
    EXPECT_NE(BasicCredentials("ann", fits), "");
    EXPECT_EQ(CheckProxyLogin("ann", fits + "p"), ProxyLoginFault::kTooLong);
    EXPECT_EQ(BasicCredentials("ann", fits + "p"), "");
    // A colon is refused only in the user, because Basic credentials are split at the first colon.
    EXPECT_EQ(CheckProxyLogin("a:b", "x"), ProxyLoginFault::kColonInUser);
    EXPECT_EQ(CheckProxyLogin("ann", "p:w"), ProxyLoginFault::kNone);  // a password may hold ':'
    EXPECT_EQ(CheckProxyLogin("", ""), ProxyLoginFault::kNone);
}

TEST(BuildHttpRequestTest, CookieCannotAddHeaderLines) {
    const std::string request = Request("http://h/", {}, {0, 0, "", "", "", "a=b\r\nX-Evil: 1"});
    // CR and LF are dropped from the cookie, so the text after them joins the Cookie value.
    EXPECT_THAT(request, HasSubstr("\r\nCookie: a=bX-Evil: 1\r\n"));
    EXPECT_THAT(request, Not(HasSubstr("\r\nX-Evil")));
}

// Accepted: empty text, or lines that each end in CRLF, with no bare CR or LF, no blank line and
// no NUL.
TEST(IsHeaderBlockTest, AcceptsOnlyCompleteNonEmptyLines) {
    EXPECT_TRUE(IsHeaderBlock(""));
    EXPECT_TRUE(IsHeaderBlock("Referer: x\r\n"));
    EXPECT_TRUE(IsHeaderBlock("A: 1\r\nB:\t2\r\n"));
    EXPECT_FALSE(IsHeaderBlock("Referer: x"));       // would run into Connection
    EXPECT_FALSE(IsHeaderBlock("A: 1\r\n\r\nGET"));  // would end the request early
    EXPECT_FALSE(IsHeaderBlock("A: 1\nB: 2\r\n"));
    EXPECT_FALSE(IsHeaderBlock("A: 1\rB: 2\r\n"));
    // The length 6 keeps the embedded NUL, which a plain literal would end at.
    EXPECT_FALSE(IsHeaderBlock(std::string("A: \0\r\n", 6)));
}

}  // namespace
}  // namespace lumio
