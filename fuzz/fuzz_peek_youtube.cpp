// ParsePage of the YouTube analyser on arbitrary page text; the first byte picks the output
// format index.
#include <cstddef>
#include <cstdint>
#include <string>

#include "peek/youtube_peeker.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    lumio::CYouTubeHTMLPeeker peeker(data[0] % 14);
    std::string page(reinterpret_cast<const char*>(data + 1), size - 1);
    peeker.ParsePage(page);
    if (!peeker.mediaKey.empty() && peeker.mediaKey.find(';') == std::string::npos) {
        __builtin_trap();  // a chosen stream always carries its tag
    }
    return 0;
}
