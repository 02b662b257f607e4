#include "convert/transcoder_loader.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <filesystem>

#include "convert/convert_state.h"
#include "convert/transcoder_module.h"
#include "platform/user_folders.h"

// The installed module's folder relative to the installed programs' folder (set by the build).
#ifndef LUMIO_TRANSCODER_MODULE_DIR
#define LUMIO_TRANSCODER_MODULE_DIR "../lib/lumio"
#endif

namespace lumio {
namespace {

bool Exists(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0;
}

std::string LastDlError() {
    const char* text = dlerror();
    return text != nullptr ? text : "unknown error";
}

}  // namespace

std::unique_ptr<TranscoderModule> TranscoderModule::Open(const std::vector<std::string>& paths,
                                                         std::string& error) {
    if (paths.empty()) {
        error = "the program's own folder is unknown";
        return nullptr;
    }
    std::string path = paths.back();
    for (const std::string& candidate : paths) {
        if (Exists(candidate)) {
            path = candidate;
            break;
        }
    }
    Handle handle(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE));
    if (!handle) {
        error = LastDlError();
        return nullptr;
    }
    const auto entry =
        reinterpret_cast<TranscoderModuleEntry>(dlsym(handle.get(), kTranscoderModuleSymbol));
    if (entry == nullptr) {
        error = LastDlError();  // names the file and the symbol
        return nullptr;
    }
    const TranscoderModuleTable* table = entry();
    if (table == nullptr || !MatchesThisBuild(*table)) {
        error = path + ": built for another version of Lumio";
        return nullptr;
    }
    table->bindState(&ConversionStopFlag(), &GetConvertProgressCounters());
    return std::unique_ptr<TranscoderModule>(new TranscoderModule(std::move(handle), *table));
}

void TranscoderModule::CloseHandle::operator()(void* handle) const {
    dlclose(handle);
}

ConvertOutcome TranscoderModule::Convert(const ConvertRequest& request) const {
    return table_.convert(request);
}

std::vector<std::string> TranscoderModulePaths(const std::string& executableFolder) {
    const std::filesystem::path folder(executableFolder);
    if (!folder.is_absolute()) {
        return {};
    }
    const std::filesystem::path installed = folder / LUMIO_TRANSCODER_MODULE_DIR;
    return {(folder / kTranscoderModuleFile).string(),
            (installed / kTranscoderModuleFile).lexically_normal().string()};
}

std::vector<std::string> TranscoderModulePaths() {
    return TranscoderModulePaths(platform::ExecutableFolder());
}

ConvertOutcome OnDemandTranscoder::Convert(const ConvertRequest& request) {
    if (!module_) {
        std::string error;
        module_ = TranscoderModule::Open(paths_, error);
        if (!module_) {
            return {kConvertFailed, "the conversion module could not be loaded: " + error};
        }
    }
    return module_->Convert(request);
}

}  // namespace lumio
