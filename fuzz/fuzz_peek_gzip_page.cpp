// The body path of the page fetch: gzip decompression under a size bound, then the page text
// (UTF-8 repair). The framing is the HTTP client's, fuzzed in fuzz_net_*.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "peek/page_fetch.h"

namespace {

bool IsValidUtf8Text(const std::string& text) {
    // DecodePageText output must hold no zero byte and no stray continuation byte at a start.
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\0') {
            return false;
        }
    }
    return text.empty() || (static_cast<unsigned char>(text[0]) & 0xC0) != 0x80;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    std::string body;
    if (lumio::peek::GunzipPage(input, body, 1 << 20)) {
        if (body.size() > (1u << 20)) {
            __builtin_trap();
        }
        if (!IsValidUtf8Text(lumio::peek::DecodePageText(body))) {
            __builtin_trap();
        }
    }
    if (!IsValidUtf8Text(lumio::peek::DecodePageText(input))) {
        __builtin_trap();
    }
    return 0;
}
