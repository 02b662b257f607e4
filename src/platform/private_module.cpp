/*
 * Finds and loads the program's own shared modules with dlopen. PrivateModulePaths builds an
 * ordered list of absolute candidate paths from the executable's folder. Open maps the first
 * candidate that exists, and Symbol looks up exported addresses in that handle. The handle lives
 * in a unique_ptr whose deleter calls dlclose, so a PrivateModule can be moved but not copied and
 * closes when destroyed, while RTLD_NODELETE keeps the code mapped afterwards.
 */
#include "platform/private_module.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <filesystem>

#include "platform/user_folders.h"

// The installed modules' folder relative to the installed programs' folder (set by the build).
#ifndef LUMIO_PRIVATE_LIB_DIR_FROM_BIN
#define LUMIO_PRIVATE_LIB_DIR_FROM_BIN "../lib/lumio"
#endif

namespace lumio::platform {
namespace {

// Only checks that stat succeeds, so a folder or any other kind of file counts, and a stat refused
// for lack of permission counts as missing.
bool Exists(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0;
}

std::string LastDlError() {
    const char* text = dlerror();
    // dlerror returns null when no error is pending, so a fixed text is used then.
    return text != nullptr ? text : "unknown error";
}

}  // namespace

std::vector<std::string> PrivateModulePaths(const std::string& executableFolder,
                                            const std::string& fileName) {
    const std::filesystem::path folder(executableFolder);
    // A relative folder gives an empty list, which Open turns into its "own folder is unknown"
    // error.
    if (!folder.is_absolute()) {
        return {};
    }
    const std::filesystem::path installed = folder / LUMIO_PRIVATE_LIB_DIR_FROM_BIN;
    // The build-tree path is left as joined, while the installed one is normalised: with the
    // default setting, /opt/x/bin and file m.so give /opt/x/bin/m.so, then /opt/x/lib/lumio/m.so.
    return {(folder / fileName).string(), (installed / fileName).lexically_normal().string()};
}

std::vector<std::string> PrivateModulePaths(const std::string& fileName) {
    return PrivateModulePaths(ExecutableFolder(), fileName);
}

std::optional<PrivateModule> PrivateModule::Open(const std::vector<std::string>& paths,
                                                 std::string& error) {
    if (paths.empty()) {
        error = "the program's own folder is unknown";
        return std::nullopt;
    }
    // Starting from the last candidate means that when none exists, dlopen fails on it and the
    // error names that place.
    std::string path = paths.back();
    for (const std::string& candidate : paths) {
        if (Exists(candidate)) {
            path = candidate;
            break;
        }
    }
    // RTLD_NOW resolves every undefined symbol here, so an unresolvable one fails Open rather than
    // a later call. RTLD_LOCAL keeps the module's symbols from resolving other modules'
    // references.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (handle == nullptr) {
        error = LastDlError();
        return std::nullopt;
    }
    return PrivateModule(handle, std::move(path));
}

void* PrivateModule::Symbol(const char* name, std::string& error) const {
    // Clears any pending error, so the dlerror read after a null result belongs to this lookup.
    dlerror();
    void* address = dlsym(handle_.get(), name);
    if (address == nullptr) {
        error = LastDlError();  // names the file and the symbol
    }
    return address;
}

void PrivateModule::Close::operator()(void* handle) const {
    // unique_ptr calls this only for a non-null handle.
    dlclose(handle);
}

}  // namespace lumio::platform
