#pragma once

#include <memory>
#include <string>
#include <vector>

#include "convert/transcoder.h"

namespace lumio {

struct TranscoderModuleTable;

// The transcoder module (lumio-transcoder.so) opened with dlopen; dlclose when it goes. The
// module stays mapped after that (RTLD_NODELETE): the media libraries it brings may keep
// pointers into it, such as their log callback, and a later conversion finds it at once.
class TranscoderModule {
public:
    // Opens the first of paths that exists (the last one when none does, so the error names
    // it) and checks that its table comes from this build. Null with error set on failure.
    static std::unique_ptr<TranscoderModule> Open(const std::vector<std::string>& paths,
                                                  std::string& error);
    // Converts with the program's stop flag and progress counters.
    ConvertOutcome Convert(const ConvertRequest& request) const;

private:
    struct CloseHandle {
        void operator()(void* handle) const;  // dlclose
    };
    using Handle = std::unique_ptr<void, CloseHandle>;

    TranscoderModule(Handle handle, const TranscoderModuleTable& table)
        : handle_(std::move(handle)), table_(table) {}

    Handle handle_;
    const TranscoderModuleTable& table_;
};

// Where a program in executableFolder looks for the module, in order: beside it (a build
// tree), then the installed private folder (<prefix>/lib/lumio beside <prefix>/bin). Only
// absolute places count: none for a folder that is not absolute.
std::vector<std::string> TranscoderModulePaths(const std::string& executableFolder);

// The places for the running program.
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
