// ParsePage of the DailyMotion analyser on arbitrary page text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "peek/dailymotion_peeker.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    lumio::CDailyMotionHTMLPeeker peeker;
    std::string page(reinterpret_cast<const char*>(data), size);
    peeker.ParsePage(page);
    return 0;
}
