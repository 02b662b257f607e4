// ParsePage of the MetaCafe analyser on arbitrary page text, with a short media host so that
// the fuzzer reaches the address block.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "peek/metacafe_peeker.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("LUMIO_METACAFE_MEDIA_HOST", "m", 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    lumio::CMetaCafeHTMLPeeker peeker;
    std::string page(reinterpret_cast<const char*>(data), size);
    peeker.ParsePage(page);
    return 0;
}
