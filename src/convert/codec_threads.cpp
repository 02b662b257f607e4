/*
 * Splits a core count between the video decoder's and the video encoder's threads.
 */
#include "convert/codec_threads.h"

#include <algorithm>

namespace lumio {

CodecThreads PlanCodecThreads(int cores, bool encoderHasThreads, double encoderShare) {
    cores = std::max(1, cores);
    if (encoderShare <= 0.5 || !encoderHasThreads) {
        // E.g. 4 cores: decoder 3, encoder 1.
        return {std::max(1, cores - 1), 1};
    }
    // E.g. 5 cores: decoder 2, encoder 3.
    const int decoder = std::max(1, cores / 2);
    return {decoder, std::max(1, cores - decoder)};
}

}  // namespace lumio
