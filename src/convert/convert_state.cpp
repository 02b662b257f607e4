/*
 * Keeps the shared progress counters and stop flag as function-local statics, built on first use
 * and shared by all callers.
 */
#include "convert/convert_state.h"

namespace lumio {

void ConvertProgressCounters::Clear() {
    done = 0;
    total = 0;
    doneSet = false;
    totalSet = false;
}

ConvertProgressCounters& GetConvertProgressCounters() {
    static ConvertProgressCounters counters;
    return counters;
}

std::atomic<int>& ConversionStopFlag() {
    static std::atomic<int> flag{0};
    return flag;
}

}  // namespace lumio
