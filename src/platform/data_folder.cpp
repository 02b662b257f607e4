/*
 * Picks the folder the data files come from: Languages/ beside the executable first, then
 * ../share/lumio, then the executable's folder itself. DataFolder applies that choice to
 * ExecutableFolder().
 */
#include "platform/data_folder.h"

#include <filesystem>
#include <system_error>

#include "platform/user_folders.h"

namespace lumio::platform {
namespace {

bool IsFolder(const std::filesystem::path& path) {
    // With the error_code overload, a missing or unreadable path reads as "no folder" instead of
    // throwing.
    std::error_code error;
    return std::filesystem::is_directory(path, error);
}

}  // namespace

std::string ChooseDataFolder(const std::string& executableFolder) {
    const std::filesystem::path beside(executableFolder);
    if (IsFolder(beside / "Languages")) {
        return executableFolder;
    }
    // "/usr/bin/../share/lumio" is shown and stored as "/usr/share/lumio".
    const std::filesystem::path installed = (beside / ".." / "share" / "lumio").lexically_normal();
    if (IsFolder(installed)) {
        return installed.string();
    }
    return executableFolder;
}

std::string DataFolder() {
    return ChooseDataFolder(ExecutableFolder());
}

}  // namespace lumio::platform
