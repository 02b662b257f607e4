/*
 * Loads the transcoder module, checks its entry table against this build, binds the program's stop
 * flag and progress counters into it, and passes conversions on through the table.
 * OnDemandTranscoder puts that loading off until the first conversion.
 */
#include "convert/transcoder_loader.h"

#include "convert/convert_state.h"
#include "convert/transcoder_module.h"

namespace lumio {

std::unique_ptr<TranscoderModule> TranscoderModule::Open(const std::vector<std::string>& paths,
                                                         std::string& error) {
    std::optional<platform::PrivateModule> module = platform::PrivateModule::Open(paths, error);
    if (!module) {
        return nullptr;
    }
    const auto entry =
        reinterpret_cast<TranscoderModuleEntry>(module->Symbol(kTranscoderModuleSymbol, error));
    if (entry == nullptr) {
        return nullptr;
    }
    const TranscoderModuleTable* table = entry();
    // A null table, or one that MatchesThisBuild rejects, is refused before any of its functions
    // is called.
    if (table == nullptr || !MatchesThisBuild(*table)) {
        error = module->Path() + ": built for another version of Lumio";
        return nullptr;
    }
    // The binding is done once for each open, before any convert call goes through the table.
    table->bindState(&ConversionStopFlag(), &GetConvertProgressCounters());
    return std::unique_ptr<TranscoderModule>(new TranscoderModule(std::move(*module), *table));
}

ConvertOutcome TranscoderModule::Convert(const ConvertRequest& request) const {
    return table_.convert(request);
}

std::vector<std::string> TranscoderModulePaths() {
    return platform::PrivateModulePaths(kTranscoderModuleFile);
}

ConvertOutcome OnDemandTranscoder::Convert(const ConvertRequest& request) {
    // module_ stays null after a failed open, so each later call tries the paths again until one
    // open succeeds.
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
