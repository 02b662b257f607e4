/*
 * Lets several processes share one temporary folder: each guard holds a shared flock on a lock
 * file in the folder's parent for as long as it lives, and removing the folder needs an exclusive
 * lock, which any other guard's shared lock blocks.
 */
#include "ui/temp_folder_guard.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>

#include "core/files/file_ops.h"

namespace lumio {

TempFolderGuard::TempFolderGuard(std::string folder) : folder_(std::move(folder)) {
    const auto parent = std::filesystem::path(folder_).parent_path();
    CreateDirectoryTree(parent.string());
    lockFd_ = open((parent / ".instances.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lockFd_ >= 0) {
        flock(lockFd_, LOCK_SH);
    }
}

TempFolderGuard::~TempFolderGuard() {
    if (lockFd_ >= 0) {
        close(lockFd_);
    }
}

void TempFolderGuard::RemoveIfLastUser() {
    // With no lock file open, the check is skipped and the folder is removed anyway.
    if (lockFd_ >= 0 && flock(lockFd_, LOCK_EX | LOCK_NB) != 0) {
        return;  // another instance still works in the folder
    }
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
    if (lockFd_ >= 0) {
        flock(lockFd_, LOCK_SH);
    }
}

}  // namespace lumio
