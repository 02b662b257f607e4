#pragma once

#include <string_view>

namespace lumio {

// Where a task stands. The values are kept in the task store: never renumber them.
enum class TaskState : int {
    kQueued = 0,       // waits for a free place among the downloads at once
    kAnalysing = 1,    // its watch page is being read
    kDownloading = 2,  // its media is being fetched
    kConverting = 3,   // its download is being converted
    kPaused = 4,       // held with its partial file kept; continues when resumed
    kFinished = 5,
    kFailed = 6,
    kStopped = 7,  // stopped by the user; nothing of it was kept
};

// The lower-case word the console prints and the store's readers see.
constexpr std::string_view TaskStateName(TaskState state) {
    switch (state) {
        case TaskState::kQueued:
            return "queued";
        case TaskState::kAnalysing:
            return "analysing";
        case TaskState::kDownloading:
            return "downloading";
        case TaskState::kConverting:
            return "converting";
        case TaskState::kPaused:
            return "paused";
        case TaskState::kFinished:
            return "finished";
        case TaskState::kFailed:
            return "failed";
        case TaskState::kStopped:
            return "stopped";
    }
    return "unknown";
}

// A task that has not reached one of its ends: after a crash it is still to be continued.
constexpr bool IsUnfinished(TaskState state) {
    return state != TaskState::kFinished && state != TaskState::kFailed &&
           state != TaskState::kStopped;
}

}  // namespace lumio
