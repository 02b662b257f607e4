#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace lumio {

// How a request ended. The negative values are the codes traces and older notes show.
enum HttpResult : int {
    kHttpPlain = 0,          // a header without a deciding line: contentLength tells the body
    kHttpBadRequest = -1,    // address without "http://", send failed, unknown status, bad header
    kHttpNotConnected = -2,  // cancelled before connecting, or direct connect failed
    kHttpUnauthorized = -3,
    kHttpNotFound = -4,
    kHttpProxyAuthRequired = -5,
    kHttpProxyFailed = -6,
    kHttpRedirect = -7,
    kHttpSuccess = -8,  // success status with a file name or content type seen
    kHttpChunked = -9,
    kHttpClientError = -10,
    kHttpServerError = -11,
    kHttpOtherRedirect = -12,           // 300, 304, 305, 306, 307
    kHttpCertificateFailed = -13,       // https: the server's certificate was not accepted
    kHttpSecureConnectionFailed = -14,  // https: no TLS session could be set up
};

// The span a Content-Range header gives: "bytes first-last/total" (total 0 for "*").
struct ContentRange {
    uint64_t first = 0;
    uint64_t last = 0;
    uint64_t total = 0;
};

// A Content-Range value; nullopt when it is not a satisfied byte range.
std::optional<ContentRange> ParseContentRange(std::string_view value);

// What a request came back with. The header's values stand whatever the result: a header
// that fails on a late line still tells what came before it.
struct HttpReply {
    HttpResult result = kHttpPlain;
    int status = 0;               // the status code the status line was read as; 0 for none
    bool chunked = false;         // Transfer-Encoding: chunked
    bool rangesAccepted = false;  // a Content-Range header came from a host whose ranges count
    std::string location{};       // the target of a 301/302/303 (kHttpRedirect)
    std::string fileName{};       // a filename= value of a 200/206 response
    std::string extension{};      // ".mp4", ".flv" or empty, from a 200/206 Content-Type
    std::string contentType{};    // a 200/206 Content-Type's media type: lower case, no parameters
    uint64_t contentLength = 0;   // the Content-Length value; 0 when none came
    std::optional<ContentRange> contentRange{};  // a usable one, unless the host's are ignored
    std::string etag{};  // the validators of the file the response describes
    std::string lastModified{};
    std::string header{};  // with HttpRequest::keepHeader: the lines read, each ended by CR LF
};

// Classifies a response header fed line by line and gathers the values a download needs;
// they are valid at any point.
class HttpResponseHeader {
public:
    // ignoreContentRange: the request went to a host whose Content-Range cannot be trusted.
    explicit HttpResponseHeader(bool ignoreContentRange);

    // Takes one line without its line end. Returns the final result once it is decided (an
    // empty line ends the header); nullopt while more lines are wanted.
    std::optional<HttpResult> TakeLine(std::string_view line);

    // The result of a header that ended without a deciding line (break-off or empty line).
    HttpResult End() const;

    // The values gathered so far; its result is not kept up to date (TakeLine and End tell it).
    const HttpReply& Gathered() const { return reply_; }

private:
    enum class Accepted { kNone, kPlain, kSuccess, kRedirect };

    std::optional<HttpResult> TakeStatusLine(std::string_view line);
    std::optional<HttpResult> TakeFieldLine(std::string_view line);

    bool ignoreContentRange_;
    Accepted accepted_ = Accepted::kNone;
    HttpResult result_ = kHttpPlain;  // the last of kHttpSuccess and kHttpChunked that was set
    HttpReply reply_;
};

// A Content-Length value: decimal digits only (after leading blanks), at most INT64_MAX.
std::optional<uint64_t> ParseContentLength(std::string_view text);

// A chunk-size line: trailing white space removed; the leading hexadecimal digits. A line that
// is empty, does not start with a digit, or holds a size beyond 64 bits gives nullopt.
std::optional<uint64_t> ParseChunkSizeLine(std::string_view line);

}  // namespace lumio
