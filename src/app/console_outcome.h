#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <variant>

#include "engine/task_subscriber.h"

namespace lumio {

// How the console's task ended, as the engine reported it: the final path, or the failure
// the final text is made of.
class ConsoleOutcome : public TaskSubscriber {
public:
    void OnTaskFact(const TaskFact& fact) override {
        std::lock_guard<std::mutex> lock(mutex_);
        if (const auto* finished = std::get_if<FinishedFact>(&fact.what)) {
            finishedPath_ = finished->path;
        } else if (const auto* failed = std::get_if<FailedFact>(&fact.what)) {
            failure_ = *failed;
        }
    }

    std::string FinishedPath() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return finishedPath_;
    }
    std::optional<FailedFact> Failure() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return failure_;
    }

private:
    mutable std::mutex mutex_;
    std::string finishedPath_;
    std::optional<FailedFact> failure_;
};

}  // namespace lumio
