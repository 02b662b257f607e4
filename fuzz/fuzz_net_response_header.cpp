// Feeds arbitrary bytes as a response header, line by line, the way the HTTP client does.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "net/http_response_header.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    // The lowest bit of the first byte chooses whether Content-Range is ignored; the remaining
    // bytes are the header text.
    const bool ignoreContentRange = (data[0] & 1) != 0;
    std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    lumio::HttpResponseHeader header(ignoreContentRange);
    lumio::HttpResult result = lumio::kHttpPlain;
    bool decided = false;
    // The first line for which TakeLine returns a result ends the feed, and the lines after it are
    // never read.
    while (!text.empty() && !decided) {
        const size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        if (const auto taken = header.TakeLine(line)) {
            result = *taken;
            decided = true;
        }
    }
    // When the input runs out before any line decides, End gives the result instead.
    if (!decided) {
        result = header.End();
    }
    // Results are codes from -12 to 0; ignored ranges are never accepted.
    const lumio::HttpReply& reply = header.Gathered();
    // A chunked result must also show as chunked in the gathered reply.
    if (result < lumio::kHttpOtherRedirect || result > lumio::kHttpPlain ||
        (result == lumio::kHttpChunked && !reply.chunked) ||
        (ignoreContentRange && (reply.rangesAccepted || reply.contentRange))) {
        std::abort();
    }
    return 0;
}
