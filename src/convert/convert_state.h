#pragma once

#include <atomic>
#include <cstdint>

namespace lumio {

// Progress of the running conversion, written by the transcoder's packet loop and read by the
// convert service's one-second tick on another thread. Video outputs count decoded frames;
// audio-only outputs count input bytes. The transcoder never clears them: the convert service
// does when it accepts a new conversion.
struct ConvertProgressCounters {
    std::atomic<int64_t> done{0};
    std::atomic<int64_t> total{0};
    std::atomic<bool> doneSet{false};
    std::atomic<bool> totalSet{false};

    void Clear();
};

ConvertProgressCounters& GetConvertProgressCounters();

// The process-wide conversion stop flag: 1 asks the running conversion to finish its current
// packet, drain its encoders, write the trailer and return 1. The transcoder only reads it.
std::atomic<int>& ConversionStopFlag();

}  // namespace lumio
