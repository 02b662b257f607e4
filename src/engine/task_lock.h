#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/files/file_descriptor.h"

namespace lumio {

// Marks a task as running in this process, for every other process that shares the task
// store: an exclusive flock on a file of its own. The kernel drops it when the process ends in
// any way, so a crash never leaves a task that no one may continue.
class TaskLock {
public:
    // Nothing when another process (or another lock of this one) holds the task.
    static std::optional<TaskLock> TryTake(const std::string& folder, uint64_t taskId);
    // Deletes the lock file of a task that has ended, which nobody takes again.
    static void Forget(const std::string& folder, uint64_t taskId);

private:
    explicit TaskLock(FileDescriptor fd) : fd_(std::move(fd)) {}
    FileDescriptor fd_;
};

}  // namespace lumio
