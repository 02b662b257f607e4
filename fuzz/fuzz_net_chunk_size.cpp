// Chunk-size lines and Content-Length values from a hostile server.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string_view>

#include "net/http_response_header.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)lumio::ParseChunkSizeLine(text);
    if (const auto length = lumio::ParseContentLength(text)) {
        // A length must be representable as a positive result of the request.
        if (*length > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
            std::abort();
        }
    }
    return 0;
}
