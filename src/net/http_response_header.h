#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace lumio {

// Result codes of a request (see CHTTP::OpenRequest).
enum HttpResult : int {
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
    kHttpOtherRedirect = -12,  // 300, 304, 305, 306, 307
};

// The span a Content-Range header gives: "bytes first-last/total" (total 0 for "*").
struct ContentRange {
    uint64_t first = 0;
    uint64_t last = 0;
    uint64_t total = 0;
};

// A Content-Range value; nullopt when it is not a satisfied byte range.
std::optional<ContentRange> ParseContentRange(std::string_view value);

// Classifies a response header fed line by line and gathers the values a download needs.
// The outputs start with the values the caller had (contentLength is in/out; rangesAccepted
// is only ever set) and are valid at any point.
class HttpResponseHeader {
public:
    // ignoreContentRange: the request went to a host whose Content-Range cannot be trusted.
    HttpResponseHeader(bool ignoreContentRange, int rangesAccepted, uint64_t contentLength);

    // Takes one line without its line end. Returns the final result once it is decided (an
    // empty line ends the header); nullopt while more lines are wanted.
    std::optional<int64_t> TakeLine(std::string_view line);

    // The result of a header that ended without a deciding line (break-off or empty line).
    int64_t End() const;

    int status = 1;  // 0 for a chunked body
    int rangesAccepted = 0;
    uint64_t contentLength = 0;
    std::string location;
    std::string fileName;
    std::string extension;
    bool fileNameSeen = false;                 // fileName holds a value from this header
    bool extensionSeen = false;                // extension holds a value from this header
    std::optional<ContentRange> contentRange;  // unless the host's ranges are ignored

private:
    enum class Accepted { kNone, kPlain, kSuccess, kRedirect };

    std::optional<int64_t> TakeStatusLine(std::string_view line);
    std::optional<int64_t> TakeFieldLine(std::string_view line);

    bool ignoreContentRange_;
    Accepted accepted_ = Accepted::kNone;
    int result_ = 0;  // the last of -8 and -9 that was set
};

// A Content-Length value: decimal digits only (after leading blanks), at most INT64_MAX.
std::optional<uint64_t> ParseContentLength(std::string_view text);

// A chunk-size line: trailing white space removed; the leading hexadecimal digits. A line that
// is empty, does not start with a digit, or holds a size beyond 64 bits gives nullopt.
std::optional<uint64_t> ParseChunkSizeLine(std::string_view line);

}  // namespace lumio
