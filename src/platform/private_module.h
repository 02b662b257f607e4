#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace lumio::platform {

// Where a program in executableFolder looks for one of its own modules (fileName), in order:
// beside it (a build tree), then the installed private library folder (<prefix>/lib/lumio
// beside <prefix>/bin). Only absolute places count: none for a folder that is not absolute,
// so nothing from the environment or the working folder can choose the code that is loaded.
std::vector<std::string> PrivateModulePaths(const std::string& executableFolder,
                                            const std::string& fileName);
// The places for the running program.
std::vector<std::string> PrivateModulePaths(const std::string& fileName);

// A module of the program's own, opened with dlopen and closed when this goes. It stays
// mapped after that (RTLD_NODELETE): the libraries it brings may keep pointers into it, such
// as a log callback or a thread's exit handler.
class PrivateModule {
public:
    // Opens the first of paths that exists (the last one when none does, so the error names
    // it). Empty with error set on failure.
    static std::optional<PrivateModule> Open(const std::vector<std::string>& paths,
                                             std::string& error);
    // The address of an exported symbol; null with error set (dlerror's words) when missing.
    void* Symbol(const char* name, std::string& error) const;
    const std::string& Path() const { return path_; }

private:
    struct Close {
        void operator()(void* handle) const;
    };

    PrivateModule(void* handle, std::string path) : handle_(handle), path_(std::move(path)) {}

    std::unique_ptr<void, Close> handle_;
    std::string path_;
};

}  // namespace lumio::platform
