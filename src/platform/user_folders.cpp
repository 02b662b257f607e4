/*
 * Computes the per-user folders from the XDG variables, HOME and the password database, rereading
 * the environment on each call, and locates the running executable through /proc/self/exe.
 * EnvironmentFolder is the one filter for every variable read here: it accepts only absolute
 * values and strips trailing slashes. PrivateRuntimeFolder falls back from the runtime folder to a
 * per-uid folder under the temporary folder, and it accepts either only after IsPrivateFolder
 * approves it.
 */
#include "platform/user_folders.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "platform/path_parts.h"

namespace lumio::platform {
namespace {

std::string EnvironmentFolder(const char* name) {
    const char* value = std::getenv(name);
    // XDG: a relative path in these variables is invalid and must be ignored.
    if (value == nullptr || value[0] != '/') {
        return {};
    }
    std::string folder = value;
    // A lone "/" is kept: "/home/u//" becomes "/home/u", and "/" stays "/".
    while (folder.size() > 1 && folder.back() == '/') {
        folder.pop_back();
    }
    return folder;
}

std::string ExecutablePath() {
    std::vector<char> buffer(4096);
    // readlink adds no terminator, so the string is built from the returned count. A failure (-1)
    // gives an empty string.
    const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    return n > 0 ? std::string(buffer.data(), static_cast<std::size_t>(n)) : std::string();
}

}  // namespace

std::string HomeFolder() {
    std::string home = EnvironmentFolder("HOME");
    if (!home.empty()) {
        return home;
    }
    const passwd* entry = getpwuid(getuid());
    // Falls back to /tmp when there is no password entry for the uid or the entry has no folder.
    return entry != nullptr && entry->pw_dir != nullptr ? entry->pw_dir : "/tmp";
}

std::string ConfigHomeFolder() {
    std::string folder = EnvironmentFolder("XDG_CONFIG_HOME");
    return folder.empty() ? HomeFolder() + "/.config" : folder;
}

std::string CacheHomeFolder() {
    std::string folder = EnvironmentFolder("XDG_CACHE_HOME");
    return folder.empty() ? HomeFolder() + "/.cache" : folder;
}

std::string DataHomeFolder() {
    std::string folder = EnvironmentFolder("XDG_DATA_HOME");
    return folder.empty() ? HomeFolder() + "/.local/share" : folder;
}

std::string AppDataFolder() {
    return DataHomeFolder() + "/lumio";
}

std::string AppConfigFolder() {
    return ConfigHomeFolder() + "/Lumio Software";
}

std::string TempDownloadFolder() {
    return CacheHomeFolder() + "/Lumio Software/YouTube";
}

std::string DefaultSaveFolder() {
    return HomeFolder() + "/Downloads";
}

bool IsPrivateFolder(const std::string& path) {
    struct stat info {};
    // lstat does not follow a symbolic link, so a link to a private folder fails the S_ISDIR test.
    // The 07777 mask includes the setuid, setgid and sticky bits, so any of them also rejects the
    // folder.
    return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) &&
           info.st_uid == ::geteuid() && (info.st_mode & 07777) == 0700;
}

std::optional<std::string> PrivateRuntimeFolder() {
    const std::string runtime = EnvironmentFolder("XDG_RUNTIME_DIR");
    if (!runtime.empty() && IsPrivateFolder(runtime)) {
        return runtime;
    }
    std::string temp = EnvironmentFolder("TMPDIR");
    if (temp.empty()) {
        temp = "/tmp";
    }
    // The name is easy to guess: what another user may have put there first is never used.
    const std::string folder = temp + "/lumio-" + std::to_string(::geteuid());
    ::mkdir(folder.c_str(), 0700);
    // mkdir's result is ignored because this check decides alone. A folder that already exists is
    // used only if it passes, and one owned by another user or with other permissions yields
    // nothing.
    if (IsPrivateFolder(folder)) {
        return folder;
    }
    return std::nullopt;
}

std::string ExecutableFolder() {
    return std::string(FolderOf(ExecutablePath(), "."));
}

std::string ExecutableBaseName() {
    return std::string(FileNameOf(ExecutablePath()));
}

}  // namespace lumio::platform
