#pragma once

// The border between the programs and the transcoder module (lumio-transcoder.so), the one
// part of the build that links the FFmpeg libraries. The programs open it with dlopen on their
// first conversion, so a run that converts nothing never loads those libraries. Both sides
// come from the same build and compiler, so C++ types cross the border by reference; the
// numbers in the table refuse a module left over from another build.

#include <atomic>
#include <cstdint>

#include "convert/convert_state.h"
#include "convert/transcoder.h"

namespace lumio {

// Raise it whenever the table or a type that crosses the border changes its meaning; a change
// of size is caught by the size fields alone.
inline constexpr uint32_t kTranscoderModuleAbi = 1;

inline constexpr char kTranscoderModuleFile[] = "lumio-transcoder.so";
inline constexpr char kTranscoderModuleSymbol[] = "lumio_transcoder_module";

struct TranscoderModuleTable {
    uint32_t abiVersion;
    uint32_t requestSize;   // sizeof(ConvertRequest)
    uint32_t outcomeSize;   // sizeof(ConvertOutcome)
    uint32_t countersSize;  // sizeof(ConvertProgressCounters)
    // Hands the module the program's conversion stop flag and progress counters, which the
    // convert service owns; called before the first convert. Both live as long as the process.
    void (*bindState)(std::atomic<int>* stopFlag, ConvertProgressCounters* counters);
    ConvertOutcome (*convert)(const ConvertRequest& request);
};

// The table as this build lays it out, with the given functions.
constexpr TranscoderModuleTable MakeTranscoderModuleTable(
    void (*bindState)(std::atomic<int>*, ConvertProgressCounters*),
    ConvertOutcome (*convert)(const ConvertRequest&)) {
    return {.abiVersion = kTranscoderModuleAbi,
            .requestSize = sizeof(ConvertRequest),
            .outcomeSize = sizeof(ConvertOutcome),
            .countersSize = sizeof(ConvertProgressCounters),
            .bindState = bindState,
            .convert = convert};
}

// True when a module's table was laid out by this build.
inline bool MatchesThisBuild(const TranscoderModuleTable& table) {
    const TranscoderModuleTable expected = MakeTranscoderModuleTable(nullptr, nullptr);
    return table.abiVersion == expected.abiVersion && table.requestSize == expected.requestSize &&
           table.outcomeSize == expected.outcomeSize &&
           table.countersSize == expected.countersSize && table.bindState != nullptr &&
           table.convert != nullptr;
}

// The one symbol the module exports: its table, which lives as long as the module.
using TranscoderModuleEntry = const TranscoderModuleTable* (*)();

}  // namespace lumio
