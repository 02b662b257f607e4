// Percent-decoding and entity clean-up of text taken from pages.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "net/html_entities.h"
#include "net/url_string.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::string decoded = lumio::CURLString().Decode(text);
    // Every replacement is shorter than the escapes it replaces; text without '%' is kept.
    if (decoded.size() > text.size() || (text.find('%') == std::string::npos && decoded != text)) {
        std::abort();
    }
    const std::string fixed = lumio::FixEntities(text);
    if (fixed.size() > text.size()) {
        std::abort();
    }
    return 0;
}
