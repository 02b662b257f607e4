#pragma once

#include <cstdint>

namespace lumio {

struct VideoSyncDecision {
    int64_t framesToEmit = 1;  // 0 drops the picture, more than 1 duplicates it
    int64_t syncCounter = 0;   // the counter to stamp the first emitted frame with
};

// Keeps the output's constant frame grid in step with the input's presentation times.
// `inputTicks` is the picture's presentation time in encoder time-base units; `syncMethod` is
// -1 (automatic), 0 (off), 1 (constant rate) or 2 (variable rate). Automatic synchronises when
// the encoder's time base is longer than a millisecond, and behaves as variable rate for
// containers that allow it.
VideoSyncDecision DecideVideoSync(double inputTicks, double encoderTimeBaseSeconds,
                                  int64_t syncCounter, int syncMethod, bool variableRateContainer);

}  // namespace lumio
