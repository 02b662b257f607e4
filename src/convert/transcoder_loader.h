#pragma once

#include <memory>
#include <string>
#include <vector>

#include "convert/transcoder.h"
#include "platform/private_module.h"

namespace lumio {

struct TranscoderModuleTable;

// The transcoder module (lumio-transcoder.so), opened and checked.
class TranscoderModule {
public:
    // Opens the first of paths that exists (the last one when none does, so the error names
    // it) and checks that its table comes from this build. Null with error set on failure.
    static std::unique_ptr<TranscoderModule> Open(const std::vector<std::string>& paths,
                                                  std::string& error);
    // Converts with the program's stop flag and progress counters.
    ConvertOutcome Convert(const ConvertRequest& request) const;

private:
    TranscoderModule(platform::PrivateModule module, const TranscoderModuleTable& table)
        : module_(std::move(module)), table_(table) {}

    platform::PrivateModule module_;
    const TranscoderModuleTable& table_;
};

// Where the running program looks for the module, in order (see PrivateModulePaths).
std::vector<std::string> TranscoderModulePaths();

// Opens the module on its first conversion and keeps it; a failed open is tried again on the
// next one. One caller at a time (the convert service's worker).
class OnDemandTranscoder {
public:
    explicit OnDemandTranscoder(std::vector<std::string> paths = TranscoderModulePaths())
        : paths_(std::move(paths)) {}

    // A module that cannot be opened fails the conversion with
    // "the conversion module could not be loaded: <reason>" as the library error.
    ConvertOutcome Convert(const ConvertRequest& request);

private:
    std::vector<std::string> paths_;
    std::unique_ptr<TranscoderModule> module_;
};

}  // namespace lumio
