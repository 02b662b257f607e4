/*
 * Per-task lock files named "task-<id>.lock" in a folder: TryTake creates the folder and the file
 * and holds an exclusive flock on it inside the returned TaskLock, and Forget unlinks the file.
 */
#include "engine/task_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <utility>

#include "core/files/file_naming.h"
#include "core/files/file_ops.h"

namespace lumio {

namespace {

std::string LockPath(const std::string& folder, uint64_t taskId) {
    return JoinPath(folder, "task-" + std::to_string(taskId) + ".lock");
}

}  // namespace

void TaskLock::Forget(const std::string& folder, uint64_t taskId) {
    ::unlink(LockPath(folder, taskId).c_str());
}

std::optional<TaskLock> TaskLock::TryTake(const std::string& folder, uint64_t taskId) {
    CreateDirectoryTree(folder);
    const std::string path = LockPath(folder, taskId);
    // O_NOFOLLOW refuses a symbolic link at the path, and O_CLOEXEC keeps the descriptor out of
    // child programs.
    FileDescriptor fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    // LOCK_NB makes a held lock fail at once instead of waiting.
    if (!fd.valid() || ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
        return std::nullopt;
    }
    return TaskLock(std::move(fd));
}

}  // namespace lumio
