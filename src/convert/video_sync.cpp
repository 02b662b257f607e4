/*
 * Decides, for each decoded picture, whether to drop it, keep it or repeat it so that the output's
 * frame counter follows the input's presentation times. The caller passes the running counter and
 * stamps the first emitted frame with the returned one.
 */
#include "convert/video_sync.h"

#include <cmath>

namespace lumio {

namespace {

// Rounds to the nearest tick; values outside int64 (damaged timestamps) keep `fallback`.
int64_t RoundTicks(double ticks, int64_t fallback) {
    // 9.0e18 lies just under INT64_MAX (about 9.22e18), so llround below can never overflow; NaN
    // and infinities fail isfinite.
    if (!std::isfinite(ticks) || std::fabs(ticks) > 9.0e18) {
        return fallback;
    }
    return std::llround(ticks);
}

}  // namespace

VideoSyncDecision DecideVideoSync(double inputTicks, double encoderTimeBaseSeconds,
                                  int64_t syncCounter, int syncMethod, bool variableRateContainer) {
    VideoSyncDecision decision;
    decision.syncCounter = syncCounter;
    const bool synchronise = syncMethod > 0 || (syncMethod < 0 && encoderTimeBaseSeconds > 0.001);
    if (!synchronise) {
        // Without synchronisation the counter jumps to the rounded input time and exactly one
        // frame goes out, e.g. inputTicks 12.6 gives counter 13.
        decision.syncCounter = RoundTicks(inputTicks, syncCounter);
        return decision;
    }
    const double delta = inputTicks - static_cast<double>(syncCounter);
    // A NaN input time keeps one frame at the old counter.
    if (!std::isfinite(delta)) {
        return decision;
    }
    const bool variableRate = syncMethod == 2 || (syncMethod < 0 && variableRateContainer);
    // Example: counter 10, input 13.4 gives delta 3.4; constant rate emits llround(3.4) = 3
    // frames, variable rate emits 1 and moves the counter to 13.
    if (delta < -1.1) {
        decision.framesToEmit = 0;
    } else if (variableRate) {
        if (delta <= -0.6) {
            decision.framesToEmit = 0;
        } else if (delta > 0.6) {
            decision.syncCounter = RoundTicks(inputTicks, syncCounter);
        }
    } else if (delta > 1.1) {
        decision.framesToEmit = delta > 9.0e18 ? INT64_MAX : std::llround(delta);
    }
    return decision;
}

}  // namespace lumio
