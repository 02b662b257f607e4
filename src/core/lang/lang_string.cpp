/*
 * Builds language file paths under the program folder and keeps the one active language file path
 * that every thread shares. Lookups go straight to the profile-string reader.
 */
#include "core/lang/lang_string.h"

#include <mutex>
#include <utility>

#include "core/lang/ini_reader.h"
#include "platform/data_folder.h"

namespace lumio {
namespace {

// The mutex guards path, because the window sets it while services read it from their own threads.
struct ActiveLanguage {
    std::mutex mutex;
    std::string path;
};

// A function-local static is built on first call, so no code ever sees it before it exists.
ActiveLanguage& Active() {
    static ActiveLanguage active;
    return active;
}

}  // namespace

std::string LoadLangString(std::string_view section, std::string_view key,
                           std::string_view defaultText, const std::string& filePath) {
    return ReadProfileString(section, key, defaultText, filePath);
}

std::string LanguagesFolder(const std::string& programFolder) {
    return programFolder + "/Languages";
}

std::string LanguageFilePath(std::string_view baseName, const std::string& programFolder) {
    return LanguagesFolder(programFolder) + "/" + std::string(baseName) + ".ini";
}

// The data folder stands in as the program folder here.
std::string LanguageFilePath(std::string_view baseName) {
    return LanguageFilePath(baseName, platform::DataFolder());
}

std::string GetLanguageFilePath() {
    // The path is returned as a copy taken under the lock, so a later SetLanguageFilePath cannot
    // change the string a caller already holds.
    std::lock_guard<std::mutex> lock(Active().mutex);
    return Active().path;
}

void SetLanguageFilePath(std::string path) {
    std::lock_guard<std::mutex> lock(Active().mutex);
    Active().path = std::move(path);
}

}  // namespace lumio
