#pragma once

#include <string>

namespace lumio {

// The temporary download folder belongs to every running instance of the program. Each
// instance holds a shared lock on a file beside it; the folder is removed at exit only by the
// last instance, so one instance's exit never deletes another's download.
class TempFolderGuard {
public:
    explicit TempFolderGuard(std::string folder);
    ~TempFolderGuard();
    TempFolderGuard(const TempFolderGuard&) = delete;
    TempFolderGuard& operator=(const TempFolderGuard&) = delete;

    // Deletes the folder with everything in it when no other instance uses it; single
    // failures are ignored.
    void RemoveIfLastUser();

private:
    std::string folder_;
    int lockFd_ = -1;
};

}  // namespace lumio
