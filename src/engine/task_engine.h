#pragma once

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "core/threads/serial_runner.h"
#include "engine/task_lock.h"
#include "engine/task_run.h"
#include "engine/task_store.h"
#include "engine/task_subscriber.h"

namespace lumio {

// Holds any number of tasks and runs up to "downloads at once" of them, each from a complete
// request to its end, in the order they were queued; reports typed facts to its subscribers
// and keeps every task in the task store when it has one. It never asks anyone anything while
// a task runs.
//
// Threads: every call returns at once (Submit and the restore also touch the store); what
// blocks (starting and ending runs, the services' shutdown) runs on the engine's own serial
// thread. Runs report on their services' threads; the engine hands each fact to every
// subscriber's dispatch.
class TaskEngine : private TaskRunOwner {
public:
    using Converter = CConvertService::Converter;
    static constexpr int kMaxDownloadsAtOnce = 5;

    // The converter defaults to the transcoder.
    explicit TaskEngine(Converter converter = {});
    ~TaskEngine() override;
    TaskEngine(const TaskEngine&) = delete;
    TaskEngine& operator=(const TaskEngine&) = delete;

    // Before Start; the subscriber outlives the engine's facts.
    void Subscribe(TaskSubscriber& subscriber, FactDispatch dispatch);
    // Before Start; the store outlives the engine. Without one nothing is kept between runs.
    void AttachStore(TaskStore* store);
    void Start();

    // Queues a task. With a store, an unfinished task of the same request continues (under its
    // own id) instead of a new one, and a task another program runs fails at once.
    TaskId Submit(TaskRequest request);
    // Takes on the store's unfinished tasks that no other program runs, with the proxy, limits
    // and partial folder of settings: queued when start, else paused. Returns their ids.
    std::vector<TaskId> RestoreUnfinished(const TaskRequest& settings, bool start);

    // A running download is stopped and discarded, a conversion stopped with the download
    // kept, a waiting task dropped with what it kept; a Stopped fact follows.
    void Stop(TaskId id);
    // Holds a queued or downloading task, keeping its partial file; a conversion goes on.
    void Pause(TaskId id);
    // Queues a paused task again.
    void Resume(TaskId id);
    void StopAll();
    void PauseAll();
    void ResumeAll();
    // How many tasks run at once, 1 to kMaxDownloadsAtOnce.
    void SetDownloadsAtOnce(int count);
    // Bytes per second for every connection of every task together, 0 for none; applies at
    // once to the running downloads.
    void SetRateLimit(uint64_t bytesPerSecond) { rateLimiter_->SetRate(bytesPerSecond); }
    std::optional<TaskState> StateOf(TaskId id) const;

    // What a list of tasks shows of one the engine holds.
    struct TaskSnapshot {
        TaskId id = 0;
        TaskRequest request;
        TaskState state = TaskState::kQueued;
    };
    // Every task of this program, by id.
    std::vector<TaskSnapshot> Tasks() const;
    std::optional<TaskSnapshot> Snapshot(TaskId id) const;
    // Takes an ended or paused task off this program's list and out of the store, deleting what
    // it kept; a task still running or waiting stays.
    void Remove(TaskId id);

    // Ends every run off the caller's thread, keeping what can continue (the running tasks are
    // kept as paused), then runs then (on the engine's thread).
    void Shutdown(std::function<void()> then = nullptr);
    // The same on the caller's thread, after what the engine's thread still holds; the facts
    // that work reports are still handed on. The destructor does it too.
    void Finish();
    bool IsShuttingDown() const { return shuttingDown_.load(); }

private:
    struct Entry {
        TaskRequest request;
        TaskState state = TaskState::kQueued;
        std::optional<TaskLock> lock;  // this program's claim on the stored task
        std::unique_ptr<TaskRun> run;
        bool runEnded = false;  // its run has reported its end: later reports are stale
    };
    using StateChange = std::optional<TaskState>;
    struct Subscription {
        TaskSubscriber* subscriber;
        FactDispatch dispatch;
    };

    void OnRunFact(TaskRun& run, TaskFact::Variant what) override;
    // Adds a task under id and queues it (or holds it, paused).
    void Add(TaskId id, TaskRequest request, std::optional<TaskLock> lock, TaskState state);
    // A task of this program's own with the same request, not ended.
    std::optional<TaskId> FindOwnUnfinished(const TaskRequest& request) const;
    // Starts queued tasks while places are free; on the engine's thread.
    void StartQueued();
    // Ends a run that has reported its end, then starts what waits; on the engine's thread.
    void Reap(TaskId id);
    std::vector<TaskId> AllIds() const;
    // Takes every run away, the running tasks kept as paused, and destroys them.
    void EndAllRuns();
    // Under the lock: lets go of an ended task's claim and its lock file.
    void ReleaseLockLocked(TaskId id, Entry& entry);
    // Under the lock: the state change to report, if any.
    StateChange SetStateLocked(Entry& entry, TaskState state);
    void Record(TaskId id, const TaskFact::Variant& what);
    void Announce(TaskId id, StateChange change, std::optional<TaskFact::Variant> what = {});
    void Emit(TaskId id, TaskFact::Variant what);
    RunKeeping KeepingOf(TaskId id) const;
    // Deletes a task's kept partial file and its control record.
    void DiscardKept(TaskId id) const;

    std::vector<Subscription> subscriptions_;
    TaskStore* store_ = nullptr;
    Converter converter_;
    ConversionGate conversions_;
    const std::shared_ptr<RateLimiter> rateLimiter_ = std::make_shared<RateLimiter>();
    std::atomic<bool> shuttingDown_{false};

    mutable std::mutex mutex_;  // the tasks and the queue
    std::map<TaskId, Entry> tasks_;
    std::deque<TaskId> queue_;
    // Entries holding a run, kept beside the map so that starting a queued task does not
    // walk every task (thousands of unfinished ones may be taken on at start).
    int runCount_ = 0;
    int downloadsAtOnce_ = 1;
    TaskId nextLocalId_;

    SerialRunner runner_;  // last: its queued work still finds everything above
};

}  // namespace lumio
