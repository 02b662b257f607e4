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
    const bool ignoreContentRange = (data[0] & 1) != 0;
    std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    lumio::HttpResponseHeader header(ignoreContentRange, 0, 0);
    int64_t result = 0;
    bool decided = false;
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
    if (!decided) {
        result = header.End();
    }
    // Results are a length (never negative beyond the codes) or a code from -1 to -12.
    if (result < -12 || (header.status != 0 && header.status != 1) ||
        (ignoreContentRange && header.rangesAccepted != 0)) {
        std::abort();
    }
    return 0;
}
