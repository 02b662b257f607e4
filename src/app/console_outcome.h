#pragma once

#include <cstdio>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/console_figures.h"
#include "engine/task_subscriber.h"

namespace lumio {

// How the console's task ended, as the engine reported it: the final path, or the failure
// the final text is made of. A kept download that meets its server again is told on notes
// (null: nowhere) as it happens.
class ConsoleOutcome : public TaskSubscriber {
public:
    explicit ConsoleOutcome(std::FILE* notes = nullptr) : notes_(notes) {}

    void OnTaskFact(const TaskFact& fact) override {
        std::lock_guard<std::mutex> lock(mutex_);
        if (const auto* resumed = std::get_if<ResumedFact>(&fact.what); resumed && notes_) {
            // On a clean line: the live line is redrawn after it.
            std::fprintf(notes_, "\r\033[K%s\n", ResumeText(*resumed).c_str());
        } else if (const auto* analysed = std::get_if<AnalysedFact>(&fact.what)) {
            streams_ = analysed->video.streams;
        } else if (const auto* finished = std::get_if<FinishedFact>(&fact.what)) {
            finishedPath_ = finished->path;
        } else if (const auto* failed = std::get_if<FailedFact>(&fact.what)) {
            failure_ = *failed;
        }
    }

    std::string FinishedPath() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return finishedPath_;
    }
    // The streams the last analysis reported (--list-streams).
    std::vector<StreamSummary> Streams() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return streams_;
    }
    std::optional<FailedFact> Failure() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return failure_;
    }

private:
    std::FILE* const notes_;
    mutable std::mutex mutex_;
    std::string finishedPath_;
    std::optional<FailedFact> failure_;
    std::vector<StreamSummary> streams_;
};

}  // namespace lumio
