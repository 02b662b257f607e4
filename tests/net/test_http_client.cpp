/*
 * Tests for the CHTTP client, run against a ScriptedServer that writes scripted bytes, records
 * each request and counts connections. Call gathers the arguments of one OpenRequest and keeps the
 * whole HttpReply, so each test can check the fields as well as the HttpResult. The tests cover
 * several areas. They check the request text that goes out, directly or through a proxy, and how
 * status lines and headers are sorted into results. They check the bounds on header lines and on
 * the whole header, plain and chunked body reads, and the rule that each request opens its own
 * connection. Cancel and CancelForGood are tested from another thread. Two standalone parsers,
 * ParseChunkSizeLine and ParseContentRange, and HttpResponseHeader are tested on their own.
 */
#include "net/http_client.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <thread>

#include "core/settings/site_hosts.h"
#include "support/scripted_server.h"
#include "support/stalled_listener.h"

namespace lumio {
namespace {

using namespace std::chrono_literals;
using test::Script;
using test::ScriptedServer;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// The longest a test waits: for the server to record a request, or for a blocked call to end once
// it has been cancelled.
constexpr auto kPrompt = 10s;

// The arguments of one OpenRequest, with sensible defaults, and what it came back with.
struct Call {
    // Left at its defaults, so the request goes straight to the server.
    ProxyConfig proxy;
    std::string address;
    uint64_t rangeStart = 0;
    uint64_t rangeEnd = 0;
    std::string user;
    std::string password;
    // Passed to OpenRequest unchanged; tests that need a short or an unbounded header wait set
    // their own value.
    int headerTimeout = 5;
    std::string extraHeaders;
    std::string cookie;

    HttpReply reply;

    // Packs range, credentials, extra headers and cookie into the request's inner group in this
    // order, then keeps the reply so its fields outlive the call.
    HttpResult Open(CHTTP& http) {
        reply = http.OpenRequest(
            HttpRequest{address,
                        proxy,
                        {rangeStart, rangeEnd, user, password, extraHeaders, cookie},
                        headerTimeout});
        return reply.result;
    }
};

// The blank line at the end closes the header, so each line in headers must already end in CRLF.
std::string Ok(const std::string& headers) {
    return "HTTP/1.1 200 OK\r\n" + headers + "\r\n";
}

// A Content-Type on a 200 turns the result from kHttpPlain into kHttpSuccess, and video/mp4 maps
// to ".mp4". A range start of 1000 with the end left at 0 gives the open-ended "bytes=1000-".
TEST(HttpClientTest, SendsTheRequestAndReadsTheBody) {
    ScriptedServer server(Script()
                              .Write(Ok("Content-Type: video/mp4\r\nContent-Length: 10\r\n"))
                              .Write("0123456789"));
    CHTTP http;
    Call call;
    call.address = server.Url("/v?id=1");
    call.rangeStart = 1000;
    call.cookie = "k=v";
    EXPECT_EQ(call.Open(http), kHttpSuccess);
    EXPECT_EQ(call.reply.contentLength, 10u);
    EXPECT_EQ(call.reply.extension, ".mp4");
    EXPECT_FALSE(call.reply.chunked);
    EXPECT_EQ(call.reply.location, "");
    EXPECT_EQ(http.host(), "127.0.0.1");
    EXPECT_EQ(http.path(), "/v?id=1");

    char body[10];
    // Read returns the number of bytes it read. Here all 10 arrive, and the connection stays open
    // afterwards.
    EXPECT_EQ(http.Read(body, 10, 5), 10);
    EXPECT_EQ(std::string(body, 10), "0123456789");
    EXPECT_EQ(http.IsClosed(), 0);
    EXPECT_EQ(http.GetKind(), 0);

    // The server records requests on its own thread, so the test waits before looking at them.
    ASSERT_TRUE(server.WaitForRequests(1, kPrompt));
    const std::string request = server.Requests().at(0);
    EXPECT_THAT(request, StartsWith("GET /v?id=1 HTTP/1.1\r\nHost: 127.0.0.1:" +
                                    std::to_string(server.port()) + "\r\n"));
    EXPECT_THAT(request, HasSubstr("\r\nCookie: k=v\r\n"));
    EXPECT_THAT(request, HasSubstr("\r\nRange: bytes=1000-\r\n"));
}

// One row of the table below. name becomes the test's suffix, and fields left at their defaults
// expect an empty reply.
struct ResponseCase {
    const char* name;
    std::string response;
    HttpResult result;
    bool chunked = false;
    bool rangesAccepted = false;
    uint64_t contentLength = 0;
    std::string extension{};
    std::string fileName{};
    std::string location{};
};

class ResponseHeaderTest : public ::testing::TestWithParam<ResponseCase> {};

TEST_P(ResponseHeaderTest, ClassifiesAndGathersValues) {
    const ResponseCase& c = GetParam();
    // The server closes after writing, so a header that never reaches its blank line ends at the
    // close rather than at the timeout.
    ScriptedServer server(Script().Write(c.response).Close());
    CHTTP http;
    Call call;
    call.address = server.Url("/media");
    EXPECT_EQ(call.Open(http), c.result);
    EXPECT_EQ(call.reply.chunked, c.chunked);
    EXPECT_EQ(call.reply.rangesAccepted, c.rangesAccepted);
    EXPECT_EQ(call.reply.contentLength, c.contentLength);
    EXPECT_EQ(call.reply.extension, c.extension);
    EXPECT_EQ(call.reply.fileName, c.fileName);
    EXPECT_EQ(call.reply.location, c.location);
}

// The status code and the validators a resumed download compares, whatever the spacing.
TEST(ResponseValidatorsTest, GathersStatusAndValidators) {
    // TakeLine returns nullopt while the header is still going and a result once it fails. Header
    // names match whatever their case, the ETag value loses the spaces around it but keeps its
    // quotes, and X-ETag is not taken for ETag.
    HttpResponseHeader header(false);
    for (const char* line : {"HTTP/1.1 206 Partial Content", "ETag:   \"5f-abc\"  ",
                             "last-modified: Tue, 01 Dec 2026 10:00:00 GMT", "X-ETag: \"other\"",
                             "Content-Length: 5"}) {
        EXPECT_EQ(header.TakeLine(line), std::nullopt) << line;
    }
    EXPECT_EQ(header.Gathered().status, 206);
    EXPECT_EQ(header.Gathered().etag, "\"5f-abc\"");
    EXPECT_EQ(header.Gathered().lastModified, "Tue, 01 Dec 2026 10:00:00 GMT");
    EXPECT_EQ(header.Gathered().contentLength, 5u);

    HttpResponseHeader odd(false);
    // A status with a non-digit in it fails the header and gathers no status.
    EXPECT_EQ(odd.TakeLine("HTTP/1.1 2x0 OK"), kHttpBadRequest);
    EXPECT_EQ(odd.Gathered().status, 0);
}

// "X-Long: " plus 4100 characters makes 4108 before the CRLF. That is longer than the 4096 that
// LongestLineAccepted shows still passing ("X: " plus 4093).
const std::string kLongLine = "X-Long: " + std::string(4100, 'a') + "\r\n";

// count header lines of about bytes each.
std::string Lines(int count, std::size_t bytes) {
    // Each line is "X-Filler-" plus the index, ": ", bytes filler characters and CRLF. At 600
    // bytes that is about 614 characters a line.
    std::string lines;
    for (int i = 0; i < count; ++i) {
        lines += "X-Filler-" + std::to_string(i) + ": " + std::string(bytes, 'f') + "\r\n";
    }
    return lines;
}

// A worked example of the bounds: 98 lines of about 614 bytes come to about 60 KB, plus the status
// line that makes 99 lines, which is within both bounds. 100 filler lines and the status line make
// 101, too many. 20 lines of about 4015 bytes come to about 80 KB, over 64 KiB with few lines. An
// empty response and a 301 without Location both come back as kHttpPlain.
INSTANTIATE_TEST_SUITE_P(
    Responses, ResponseHeaderTest,
    ::testing::Values(
        ResponseCase{"LengthOnly", Ok("Content-Length: 1234\r\n"), kHttpPlain, false, false, 1234},
        ResponseCase{"NoLength", Ok("Server: x\r\n"), kHttpPlain},
        ResponseCase{"PartialMp4",
                     "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 0-9/10\r\n"
                     "Content-Type: video/mp4\r\nContent-Length: 10\r\n\r\n",
                     kHttpSuccess, false, true, 10, ".mp4"},
        ResponseCase{"Flv", Ok("Content-Type: video/x-flv\r\n"), kHttpSuccess, false, false, 0,
                     ".flv"},
        ResponseCase{"UnknownType", Ok("Content-Type: text/html\r\n"), kHttpSuccess},
        ResponseCase{"TypeWithParameters", Ok("content-type: video/mp4; codecs=x\r\n"),
                     kHttpSuccess},
        ResponseCase{"FileName",
                     Ok("Content-Disposition: attachment; filename=\"clip one.flv\"  \r\n"),
                     kHttpSuccess, false, false, 0, "", "clip one.flv"},
        // Content-Length is decimal only; anything else is not a length.
        ResponseCase{"LeadingZeroIsDecimal", Ok("Content-Length: 010\r\n"), kHttpPlain, false,
                     false, 10},
        ResponseCase{"HexIsNotALength", Ok("Content-Length: 0x10\r\n"), kHttpPlain},
        ResponseCase{"SignIsNotALength", Ok("Content-Length: -5\r\n"), kHttpPlain},
        ResponseCase{"OverflowIsNotALength", Ok("Content-Length: 99999999999999999999\r\n"),
                     kHttpPlain},
        ResponseCase{"LengthBeyond32Bits", Ok("CONTENT-LENGTH: 5000000000 \r\n"), kHttpPlain, false,
                     false, 5000000000},
        ResponseCase{"Chunked", Ok("Transfer-Encoding: chunked\r\nContent-Length: 7\r\n"),
                     kHttpChunked, true, false, 7},
        ResponseCase{"ChunkedWhateverTheSpacing", Ok("Transfer-Encoding:  chunked\r\n"),
                     kHttpChunked, true},
        // Only a 200 or 206 takes file name and type; a 204 still takes length and range.
        ResponseCase{"NoContentIgnoresType",
                     "HTTP/1.1 204 No Content\r\nContent-Type: video/mp4\r\n"
                     "Content-Range: bytes 0-1/2\r\nContent-Length: 2\r\n\r\n",
                     kHttpPlain, false, true, 2},
        ResponseCase{"RedirectTrimsLocation",
                     "HTTP/1.1 302 Found\r\nLocation: http://elsewhere/x   \r\n"
                     "Content-Length: 3\r\n\r\n",
                     kHttpRedirect, false, false, 0, "", "", "http://elsewhere/x"},
        ResponseCase{"RedirectWithoutLocation", "HTTP/1.1 301 Moved\r\n\r\n", kHttpPlain},
        ResponseCase{"SuccessIgnoresLocation", Ok("Location: http://x/\r\n"), kHttpPlain},
        ResponseCase{"ContinueIsSkipped",
                     "HTTP/1.1 100 Continue\r\nHTTP/1.1 200 OK\r\nContent-Length: 7\r\n\r\n",
                     kHttpPlain, false, false, 7},
        ResponseCase{"Unauthorized", "HTTP/1.1 401 Unauthorized\r\n\r\n", kHttpUnauthorized},
        ResponseCase{"NotFound", "HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\n\r\n",
                     kHttpNotFound},
        ResponseCase{"ProxyAuth", "HTTP/1.1 407 Proxy Auth\r\n\r\n", kHttpProxyAuthRequired},
        ResponseCase{"Forbidden", "HTTP/1.1 403 Forbidden\r\n\r\n", kHttpClientError},
        ResponseCase{"RangeNotSatisfiable", "HTTP/1.1 416 No\r\n\r\n", kHttpClientError},
        ResponseCase{"ServerError", "HTTP/1.1 503 Busy\r\n\r\n", kHttpServerError},
        ResponseCase{"NotModified", "HTTP/1.1 304 Not Modified\r\n\r\n", kHttpOtherRedirect},
        ResponseCase{"TemporaryRedirect", "HTTP/1.1 307 Temporary\r\n\r\n", kHttpOtherRedirect},
        ResponseCase{"UnknownStatus", "HTTP/1.1 418 Teapot\r\n\r\n", kHttpBadRequest},
        ResponseCase{"Garbage", "hello\r\n\r\n", kHttpBadRequest},
        ResponseCase{"NoResponse", "", kHttpPlain},
        // A header that breaks off keeps what it gathered.
        ResponseCase{"BrokenOff", "HTTP/1.1 200 OK\r\nContent-Type: video/mp4\r\nConte",
                     kHttpSuccess, false, false, 0, ".mp4"},
        ResponseCase{"OverlongLineFails", Ok("Content-Length: 5\r\n" + kLongLine), kHttpBadRequest,
                     false, false, 5},
        // The whole header is bounded too: 100 lines, 64 KiB.
        ResponseCase{"ManyLinesWithinTheBounds", Ok(Lines(98, 600)), kHttpPlain},
        ResponseCase{"TooManyLines", Ok(Lines(100, 10)), kHttpBadRequest},
        ResponseCase{"OverTheByteBound", Ok(Lines(20, 4000)), kHttpBadRequest},
        ResponseCase{"LongestLineAccepted",
                     Ok("Content-Length: 5\r\nX: " + std::string(4093, 'a') + "\r\n"), kHttpPlain,
                     false, false, 5}),
    [](const auto& info) { return info.param.name; });

// An '@' and a ':' in the path are the path's: the request goes to the address's own port.
TEST(HttpClientTest, AnAtSignInThePathKeepsThePort) {
    ScriptedServer server(Script().Write(Ok("Content-Length: 0\r\n")).Close());
    CHTTP http;
    Call call;
    // The path carries "u@x:1", which must not be taken for user information or a port.
    call.address = server.Url("/media/u@x:1/clip.mp4");
    EXPECT_EQ(call.Open(http), kHttpPlain);
    ASSERT_TRUE(server.WaitForRequests(1, kPrompt));
    EXPECT_THAT(server.Requests().at(0), StartsWith("GET /media/u@x:1/clip.mp4 HTTP/1.1\r\n"));
}

// Runs work on a thread of its own; false when it is still running after kPrompt (the client
// is then cancelled, so that it ends).
template <typename Work>
bool EndsPromptly(CHTTP& http, Work work) {
    // The future's destructor waits for work to end, so without the Cancel below this function
    // would never return from a hung call.
    auto running = std::async(std::launch::async, work);
    if (running.wait_for(kPrompt) == std::future_status::ready) {
        return true;
    }
    http.Cancel();
    return false;
}

// A server that never ends a line costs the reader nothing past the line limit: a header line
// and a chunk-size line both fail there.
TEST(HttpClientTest, LinesThatNeverEndFailAtTheLimit) {
    // 1000 digits written over and over with no CRLF, so no line ever ends.
    const std::string endless(1000, '7');
    {
        ScriptedServer server(Script().Write("HTTP/1.1 200 OK\r\nX-Endless: ").Repeat(endless));
        CHTTP http;
        Call call;
        call.address = server.Url("/");
        // Preset to something else, so kHttpBadRequest can only have come from Open.
        HttpResult result = kHttpPlain;
        ASSERT_TRUE(EndsPromptly(http, [&] { result = call.Open(http); })) << "header line";
        EXPECT_EQ(result, kHttpBadRequest);
    }
    ScriptedServer server(Script().Write(Ok("Transfer-Encoding: chunked\r\n")).Repeat(endless));
    CHTTP http;
    Call call;
    call.address = server.Url("/");
    ASSERT_EQ(call.Open(http), kHttpChunked);
    // Preset to true, so a false can only have come from ReadChunkSize.
    bool read = true;
    uint64_t size = 0;
    ASSERT_TRUE(EndsPromptly(http, [&] { read = http.ReadChunkSize(size); })) << "chunk size";
    EXPECT_FALSE(read);
}

TEST(HttpClientTest, ContentRangeIsIgnoredOnTheDailyMotionDomain) {
    ScriptedServer server(
        Script().Write(Ok("Content-Range: bytes 0-1/2\r\nContent-Length: 2\r\n")).Close());
    CHTTP http;
    Call call;
    // The domain appears only in the path here, yet the test expects Content-Range to be ignored:
    // the check goes by the address text.
    call.address = server.Url("/" + DailyMotionDomain() + "/video");
    EXPECT_EQ(call.Open(http), kHttpPlain);
    EXPECT_EQ(call.reply.contentLength, 2u);
    EXPECT_FALSE(call.reply.rangesAccepted);
    EXPECT_FALSE(call.reply.contentRange.has_value());
}

TEST(HttpClientTest, EveryReplyTellsOnlyWhatItsOwnResponseSaid) {
    // The callback picks each connection's script by its index: the first connection gets a 206
    // with a range and a type, the second a bare 200.
    ScriptedServer server([](const std::string&, int index) {
        return index == 0 ? Script()
                                .Write(
                                    "HTTP/1.1 206 Partial\r\nContent-Range: bytes 0-1/2\r\n"
                                    "Content-Type: video/mp4\r\nContent-Length: 2\r\n\r\n")
                                .Close()
                          : Script().Write(Ok("Content-Length: 2\r\n")).Close();
    });
    CHTTP http;
    Call first, second;
    first.address = second.address = server.Url("/video");
    EXPECT_EQ(first.Open(http), kHttpSuccess);
    EXPECT_TRUE(first.reply.rangesAccepted);
    ASSERT_TRUE(first.reply.contentRange.has_value());
    EXPECT_EQ(first.reply.contentRange->total, 2u);
    // Nothing of the first response carries over into the second reply.
    EXPECT_EQ(second.Open(http), kHttpPlain);
    EXPECT_FALSE(second.reply.rangesAccepted);
    EXPECT_FALSE(second.reply.contentRange.has_value());
    EXPECT_EQ(second.reply.extension, "");
}

TEST(HttpClientTest, ErrorStatusReturnsWithoutReadingFurther) {
    const std::string rest = "X-After: 1\r\n\r\n";
    // Hold keeps the connection open after the script is written. After a 404 the remaining 14
    // bytes ("X-After: 1", CRLF, CRLF) must still be waiting on the socket for Read.
    ScriptedServer server(Script().Write("HTTP/1.1 404 Not Found\r\n" + rest).Hold());
    CHTTP http;
    Call call;
    call.address = server.Url("/missing");
    call.headerTimeout = 30;
    EXPECT_EQ(call.Open(http), kHttpNotFound);
    std::string unread(rest.size(), '\0');
    EXPECT_EQ(http.Read(unread.data(), static_cast<int>(unread.size()), 5),
              static_cast<int>(rest.size()));
    EXPECT_EQ(unread, rest);
}

TEST(HttpClientTest, BrokenOffHeaderIsNotContinuedAsBody) {
    ScriptedServer server(Script().Write("HTTP/1.1 200 OK\r\nContent-Type: video/mp4\r\n").Hold());
    CHTTP http;
    Call call;
    call.address = server.Url("/");
    // The header never ends, so Open returns after this one-unit wait with what it gathered,
    // kHttpSuccess from the type. The Read that follows must not take later bytes for body.
    call.headerTimeout = 1;
    EXPECT_EQ(call.Open(http), kHttpSuccess);
    char body[4];
    EXPECT_EQ(http.Read(body, 4, 1), 0);
    EXPECT_EQ(http.IsClosed(), 1);
}

TEST(HttpClientTest, FailedReadClosesTheConnection) {
    ScriptedServer server(Script().Write(Ok("Content-Length: 10\r\n")).Write("01234").Close());
    CHTTP http;
    Call call;
    call.address = server.Url("/");
    ASSERT_EQ(call.Open(http), kHttpPlain);
    ASSERT_EQ(call.reply.contentLength, 10u);
    char body[10];
    // Only 5 of the 10 promised bytes come before the close. The read yields 0 rather than 5, and
    // the connection is closed.
    EXPECT_EQ(http.Read(body, 10, 5), 0);
    EXPECT_EQ(http.IsClosed(), 1);
    EXPECT_EQ(http.Read(body, 1, 5), 0);  // not continued on a half-read response
}

TEST(HttpClientTest, EveryRequestOpensItsOwnConnection) {
    // Each connection announces index + 1 bytes and is held open. The second reply's length of 2
    // proves it came over a new connection.
    ScriptedServer server([](const std::string&, int index) {
        return Script().Write(Ok("Content-Length: " + std::to_string(index + 1) + "\r\n")).Hold();
    });
    CHTTP http;
    Call first, second;
    first.address = second.address = server.Url("/");
    EXPECT_EQ(first.Open(http), kHttpPlain);
    EXPECT_EQ(first.reply.contentLength, 1u);
    EXPECT_EQ(second.Open(http), kHttpPlain);
    EXPECT_EQ(second.reply.contentLength, 2u);
    EXPECT_EQ(server.ConnectionCount(), 2);
}

TEST(HttpClientTest, ReadsChunkedBody) {
    const std::string big(10000, 'z');
    ScriptedServer server(Script()
                              .Write(Ok("Transfer-Encoding: chunked\r\n"))
                              .Write("5\r\nhello\r\n")
                              .Write("2710; name=value\r\n" + big.substr(0, 3000))
                              .Pause(50ms)
                              .Write(big.substr(3000) + "\r\n")
                              .Write("0\r\n\r\n")
                              .Hold());
    CHTTP http;
    Call call;
    call.address = server.Url("/");
    ASSERT_EQ(call.Open(http), kHttpChunked);
    EXPECT_TRUE(call.reply.chunked);

    // Preset to 99, so the test sees the size being overwritten.
    uint64_t size = 99;
    std::string data(16, '\0');
    ASSERT_TRUE(http.ReadChunkSize(size));
    ASSERT_EQ(size, 5u);
    // ReadChunk also takes the CRLF after the data; otherwise the next ReadChunkSize would meet it
    // instead of "2710".
    ASSERT_TRUE(http.ReadChunk(data.data(), size));
    EXPECT_EQ(data.substr(0, 5), "hello");

    ASSERT_TRUE(http.ReadChunkSize(size));
    ASSERT_EQ(size, 10000u);
    std::string chunk(size, '\0');
    ASSERT_TRUE(http.ReadChunk(chunk.data(), size));
    EXPECT_EQ(chunk, big);

    ASSERT_TRUE(http.ReadChunkSize(size));
    EXPECT_EQ(size, 0u);
    // The zero-size last chunk: reading 0 bytes takes its closing CRLF, and asking for one more
    // byte fails.
    EXPECT_TRUE(http.ReadChunk(nullptr, 0));
    EXPECT_FALSE(http.ReadChunk(nullptr, 1));
}

TEST(HttpClientTest, ChunkedBodyThatBreaksOffFails) {
    // The chunk size "a" is 10, but only the 5 bytes of "short" come before the close. The read
    // fails, and so does any later size line.
    ScriptedServer server(
        Script().Write(Ok("Transfer-Encoding: chunked\r\n")).Write("a\r\nshort").Close());
    CHTTP http;
    Call call;
    call.address = server.Url("/");
    ASSERT_EQ(call.Open(http), kHttpChunked);
    uint64_t size = 0;
    ASSERT_TRUE(http.ReadChunkSize(size));
    std::string data(size, '\0');
    EXPECT_FALSE(http.ReadChunk(data.data(), size));
    EXPECT_FALSE(http.ReadChunkSize(size));
}

TEST(HttpClientTest, GarbledChunkSizeLineFailsTheBody) {
    // The line after the first chunk is "zz", which has no hex digit, so it fails the body instead
    // of being read as an end.
    ScriptedServer server(Script()
                              .Write(Ok("Transfer-Encoding: chunked\r\n"))
                              .Write("3\r\nabc\r\nzz\r\nmore\r\n0\r\n\r\n")
                              .Hold());
    CHTTP http;
    Call call;
    call.address = server.Url("/");
    ASSERT_EQ(call.Open(http), kHttpChunked);
    uint64_t size = 0;
    std::string data(3, '\0');
    ASSERT_TRUE(http.ReadChunkSize(size));
    ASSERT_TRUE(http.ReadChunk(data.data(), size));
    EXPECT_FALSE(http.ReadChunkSize(size));
}

TEST(ParseChunkSizeLineTest, ReadsLeadingHexDigitsAndRefusesALineWithout) {
    // A valid line needs at least one leading hex digit. Spaces or tabs after the digits and a ";"
    // extension are allowed, a leading space is not. Sixteen f's are the largest 64-bit value, and
    // a seventeenth digit overflows.
    const struct {
        std::string line;
        std::optional<uint64_t> size;
    } cases[] = {
        {"1a\r\n", 0x1a},
        {"FFff \t\r\n", 0xffff},
        {"10;ext=1\r\n", 0x10},
        {"zz\r\n", std::nullopt},  // no digit: damage, not an end
        {" 1a\r\n", std::nullopt},
        {";ext\r\n", std::nullopt},
        {"0\r\n", 0},
        {"ffffffffffffffff\r\n", 0xffffffffffffffffu},
        {"10000000000000000\r\n", std::nullopt},  // beyond 64 bits
        {"\r\n", std::nullopt},
        {"   \r\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ParseChunkSizeLine(c.line), c.size) << c.line;
    }
}

TEST(ParseContentRangeTest, ReadsSatisfiedByteRanges) {
    const struct {
        std::string value;
        std::optional<ContentRange> range;
    } cases[] = {
        {"bytes 0-1048575/3145728", ContentRange{0, 1048575, 3145728}},
        {"bytes 5-9/*", ContentRange{5, 9, 0}},
        {"bytes */100", std::nullopt},
        {"bytes 9-5/100", std::nullopt},
        {"bytes 0-100/100", std::nullopt},  // past the end
        {"items 0-1/2", std::nullopt},
        {"bytes 0-x/2", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto range = ParseContentRange(c.value);
        ASSERT_EQ(range.has_value(), c.range.has_value()) << c.value;
        if (range) {
            EXPECT_EQ(range->first, c.range->first) << c.value;
            EXPECT_EQ(range->last, c.range->last) << c.value;
            EXPECT_EQ(range->total, c.range->total) << c.value;
        }
    }
}

TEST(HttpClientTest, RefusedRequestsAndFailedConnects) {
    // The port a server listened on until it was destroyed at the end of this block; the test
    // expects connects to it to fail.
    int closedPort = 0;
    {
        ScriptedServer gone(Script().Close());
        closedPort = gone.port();
    }
    const std::string closedUrl = "http://127.0.0.1:" + std::to_string(closedPort) + "/";
    CHTTP http;
    Call noScheme;
    noScheme.address = "127.0.0.1/x";
    EXPECT_EQ(noScheme.Open(http), kHttpBadRequest);
    EXPECT_EQ(noScheme.reply.location, "");

    Call badExtra;
    badExtra.address = closedUrl;
    // Extra headers holding a blank line would start a second request. They are refused before any
    // connect, since the result is kHttpBadRequest and not kHttpNotConnected on a port that is
    // closed.
    badExtra.extraHeaders = "X: 1\r\n\r\nGET /other HTTP/1.1\r\n";
    EXPECT_EQ(badExtra.Open(http), kHttpBadRequest);

    Call direct;
    direct.address = closedUrl;
    EXPECT_EQ(direct.Open(http), kHttpNotConnected);

    Call viaProxy;
    viaProxy.address = "http://unused.invalid/x";
    // A proxy that cannot be reached yields kHttpProxyFailed rather than kHttpNotConnected, and so
    // does a port beyond the 16-bit range.
    viaProxy.proxy = ProxyConfig{1, "127.0.0.1", closedPort, 0, "", ""};
    EXPECT_EQ(viaProxy.Open(http), kHttpProxyFailed);
    viaProxy.proxy.port = 70000;
    EXPECT_EQ(viaProxy.Open(http), kHttpProxyFailed);
}

TEST(HttpClientTest, ProxyGetsTheAbsoluteAddress) {
    // Through a proxy the request line carries the absolute address, Host names the target's host
    // and port, and the proxy login goes out as Basic Proxy-Authorization.
    ScriptedServer proxy(Script().Write(Ok("Content-Length: 4\r\n")).Close());
    CHTTP http;
    Call call;
    call.address = "http://media.example:8080/a/b";
    call.proxy = ProxyConfig{1, "127.0.0.1", proxy.port(), 1, "pu", "pp"};
    EXPECT_EQ(call.Open(http), kHttpPlain);
    EXPECT_EQ(call.reply.contentLength, 4u);
    ASSERT_TRUE(proxy.WaitForRequests(1, kPrompt));
    const std::string request = proxy.Requests().at(0);
    EXPECT_THAT(request, StartsWith("GET http://media.example:8080/a/b HTTP/1.1\r\n"
                                    "Host: media.example:8080\r\n"));
    EXPECT_THAT(request, HasSubstr("\r\nProxy-Authorization: Basic cHU6cHA=\r\n"));
}

// Cancel from another thread must end whatever the request is blocked in, at once.
class CancelTest : public ::testing::Test {
protected:
    // Starts fn on another thread, waits until it is blocked, cancels, and returns its result.
    template <typename Fn>
    auto CancelWhileBlocked(Fn fn, const std::function<bool()>& reachedWait = nullptr) {
        // reachedWait lets a caller hold off until the request has reached the server. The 300 ms
        // timeout shows the call really blocked, and after Cancel it must end within kPrompt with
        // the connection closed.
        auto pending = std::async(std::launch::async, fn);
        if (reachedWait) {
            EXPECT_TRUE(reachedWait());
        }
        EXPECT_EQ(pending.wait_for(300ms), std::future_status::timeout) << "did not block";
        http_.Cancel();
        EXPECT_EQ(pending.wait_for(kPrompt), std::future_status::ready);
        EXPECT_EQ(http_.IsClosed(), 1);
        return pending.get();
    }

    // Used both by the test thread, which cancels, and by the async thread, which is blocked in
    // it.
    CHTTP http_;
};

TEST_F(CancelTest, DuringHeaderReceive) {
    ScriptedServer server(Script().Write("HTTP/1.1 200 OK\r\n").Hold());
    Call call;
    call.address = server.Url("/");
    // Set so the header receive does not end on a timeout of its own; only the cancel can end it.
    call.headerTimeout = -1;
    // Cancelled once the request is out, so the wait is the header receive.
    EXPECT_EQ(CancelWhileBlocked([&] { return call.Open(http_); },
                                 [&] { return server.WaitForRequests(1, kPrompt); }),
              kHttpPlain);
    EXPECT_EQ(call.reply.contentLength, 0u);
}

TEST_F(CancelTest, DuringBodyRead) {
    ScriptedServer server(Script().Write(Ok("Content-Length: 100\r\n")).Write("part").Hold());
    Call call;
    call.address = server.Url("/");
    ASSERT_EQ(call.Open(http_), kHttpPlain);
    ASSERT_EQ(call.reply.contentLength, 100u);
    char body[100];
    EXPECT_EQ(CancelWhileBlocked([&] { return http_.Read(body, 100, -1); }), 0);
}

TEST_F(CancelTest, DuringConnectThatCannotComplete) {
    // A listener whose connects never complete, so OpenRequest blocks in the connect itself.
    test::StalledListener stalled;
    Call call;
    call.address = "http://127.0.0.1:" + std::to_string(stalled.port()) + "/";
    EXPECT_EQ(CancelWhileBlocked([&] { return call.Open(http_); }), kHttpNotConnected);
}

TEST_F(CancelTest, DuringChunkRead) {
    ScriptedServer server(
        Script().Write(Ok("Transfer-Encoding: chunked\r\n")).Write("10\r\nabc").Hold());
    Call call;
    call.address = server.Url("/");
    ASSERT_EQ(call.Open(http_), kHttpChunked);
    uint64_t size = 0;
    ASSERT_TRUE(http_.ReadChunkSize(size));
    std::string data(size, '\0');
    // 16 bytes are announced but only "abc" arrives, so the read blocks until it is cancelled and
    // then fails.
    EXPECT_FALSE(CancelWhileBlocked([&] { return http_.ReadChunk(data.data(), size); }));
}

TEST(HttpClientTest, CancelBeforeARequestIsForgotten) {
    ScriptedServer server(Script().Write(Ok("Content-Length: 3\r\n")).Close());
    CHTTP http;
    // The cancel closes the idle client, but it is reset by the next OpenRequest, which goes out
    // and succeeds.
    http.Cancel();
    EXPECT_EQ(http.IsClosed(), 1);
    Call call;
    call.address = server.Url("/");
    EXPECT_EQ(call.Open(http), kHttpPlain);
    EXPECT_EQ(call.reply.contentLength, 3u);
    EXPECT_EQ(http.IsClosed(), 0);
}

// A one-request user's cancel may land before its request begins: that one is kept.
TEST(HttpClientTest, CancelForGoodBeforeARequestKeepsItFromGoingOut) {
    ScriptedServer server(Script().Write(Ok("Content-Length: 3\r\n")).Close());
    CHTTP http;
    // Unlike Cancel, this outlasts the next OpenRequest: no connection is made, which the server's
    // count of 0 confirms.
    http.CancelForGood();
    Call call;
    call.address = server.Url("/");
    EXPECT_EQ(call.Open(http), kHttpNotConnected);
    EXPECT_EQ(http.IsClosed(), 1);
    EXPECT_EQ(server.ConnectionCount(), 0);
}

}  // namespace
}  // namespace lumio
