/*
 * Collects every TaskFact the engine hands to OnTaskFact under one mutex and wakes any waiting
 * test thread. Tests block on WaitForEnd or WaitFor, then read what was recorded through Kinds,
 * All or AllFacts. Clear empties the record between phases of a test. Facts recorded before a wait
 * starts count towards it, because each wait checks its condition before sleeping.
 */
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "engine/task_engine.h"
#include "engine/task_subscriber.h"

namespace lumio::test {

// Records every fact on the engine's reporting threads (the dispatch runs the work at once).
class RecordingSubscriber : public TaskSubscriber {
public:
    // The lock is released before notifying, so woken waiters can take the mutex at once.
    void OnTaskFact(const TaskFact& fact) override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            facts_.push_back(fact);
        }
        changed_.notify_all();
    }

    // Waits (bounded) for the fact that ends a task: Finished, Failed or Stopped.
    bool WaitForEnd(std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
        std::unique_lock<std::mutex> lock(mutex_);
        // Only the last fact is checked, so an end fact followed by any later fact no longer
        // satisfies this wait.
        return changed_.wait_for(lock, timeout, [this] {
            return !facts_.empty() &&
                   (Is<FinishedFact>(facts_.back()) || Is<FailedFact>(facts_.back()) ||
                    Is<StoppedFact>(facts_.back()));
        });
    }
    template <typename Fact>
    bool WaitFor(std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
        std::unique_lock<std::mutex> lock(mutex_);
        // Any matching fact since the last Clear counts, including one recorded before this call.
        return changed_.wait_for(
            lock, timeout, [this] { return std::any_of(facts_.begin(), facts_.end(), Is<Fact>); });
    }

    // The kinds of the facts so far, in order, progress ticks folded into one.
    std::vector<std::string> Kinds() const {
        // Names are picked by the variant's index, so this list must stay in the same order as the
        // alternatives of TaskFact::what.
        static const char* const kNames[] = {"analysed",   "progress", "downloaded", "started",
                                             "converting", "finished", "failed",     "stopped",
                                             "paused",     "state",    "resumed"};
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<std::string> kinds;
        for (const TaskFact& fact : facts_) {
            const std::string name = kNames[fact.what.index()];
            if (name == "state") {
                continue;  // states are checked on their own
            }
            // Only consecutive progress or converting facts fold together: progress, progress,
            // downloaded, progress gives "progress", "downloaded", "progress". Repeats of any
            // other kind stay listed.
            if (kinds.empty() || kinds.back() != name ||
                (name != "progress" && name != "converting")) {
                kinds.push_back(name);
            }
        }
        return kinds;
    }
    template <typename Fact>
    std::vector<Fact> All() const {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<Fact> found;
        for (const TaskFact& fact : facts_) {
            if (const auto* f = std::get_if<Fact>(&fact.what)) {
                found.push_back(*f);
            }
        }
        return found;
    }
    void Clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        facts_.clear();
    }
    std::vector<TaskFact> AllFacts() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return facts_;
    }

private:
    template <typename Fact>
    static bool Is(const TaskFact& fact) {
        return std::holds_alternative<Fact>(fact.what);
    }

    // The mutex is mutable so that the const readers can lock it.
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<TaskFact> facts_;
};

}  // namespace lumio::test
