// The transcoder module's side of the border (built only into lumio-transcoder.so). The stop
// flag and the progress counters the transcoder reads and writes are the program's own: the
// module defines the two functions that reach them in place of convert_state.cpp, which stays
// in the program.

#include <atomic>

#include "convert/convert_state.h"
#include "convert/transcoder.h"
#include "convert/transcoder_module.h"

namespace lumio {
namespace {

// Where the program keeps its state, set by the loader before the first conversion.
struct BoundState {
    std::atomic<std::atomic<int>*> stopFlag{nullptr};
    std::atomic<ConvertProgressCounters*> counters{nullptr};
};

BoundState& Bound() {
    static BoundState bound;
    return bound;
}

void BindState(std::atomic<int>* stopFlag, ConvertProgressCounters* counters) {
    Bound().stopFlag = stopFlag;
    Bound().counters = counters;
}

ConvertOutcome ConvertBound(const ConvertRequest& request) {
    if (Bound().stopFlag.load() == nullptr || Bound().counters.load() == nullptr) {
        return {kConvertFailed, "the conversion module was used before it was bound"};
    }
    return Convert(request);
}

constexpr TranscoderModuleTable kTable = MakeTranscoderModuleTable(&BindState, &ConvertBound);

}  // namespace

ConvertProgressCounters& GetConvertProgressCounters() {
    return *Bound().counters.load();
}

std::atomic<int>& ConversionStopFlag() {
    return *Bound().stopFlag.load();
}

}  // namespace lumio

extern "C" __attribute__((visibility("default"))) const lumio::TranscoderModuleTable*
lumio_transcoder_module() {
    return &lumio::kTable;
}
