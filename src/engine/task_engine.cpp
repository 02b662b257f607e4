/*
 * Keeps tasks in a map guarded by mutex_, with queued ids in a first-in, first-out deque. Submit,
 * RestoreUnfinished and Resume add or requeue entries, then post StartQueued to the serial runner.
 * StartQueued starts runs while places are free. A run's reports come back through OnRunFact,
 * which moves the task's state; when the run ends, OnRunFact posts Reap to destroy the run and
 * start the next task. Each change is first recorded in the store (store ids only) and then
 * announced to subscribers, a State fact before the fact that caused it. Shutdown and Finish take
 * every run away, keeping the running tasks as paused.
 */
#include "engine/task_engine.h"

#include <filesystem>
#include <type_traits>

#include "core/files/file_naming.h"

namespace lumio {
namespace {

// The state a fact moves its task to, if any.
std::optional<TaskState> StateAfter(const TaskFact::Variant& what) {
    // Analysed and Progress mean downloading, and ConversionStarted and Converting mean
    // converting. Downloaded, Resumed and State facts fall to the last branch and move nothing;
    // Record reads a State fact's state itself.
    return std::visit(
        [](const auto& fact) -> std::optional<TaskState> {
            using Fact = std::decay_t<decltype(fact)>;
            if constexpr (std::is_same_v<Fact, AnalysedFact> ||
                          std::is_same_v<Fact, ProgressFact>) {
                return TaskState::kDownloading;
            } else if constexpr (std::is_same_v<Fact, ConversionStartedFact> ||
                                 std::is_same_v<Fact, ConvertingFact>) {
                return TaskState::kConverting;
            } else if constexpr (std::is_same_v<Fact, FinishedFact>) {
                return TaskState::kFinished;
            } else if constexpr (std::is_same_v<Fact, FailedFact>) {
                return TaskState::kFailed;
            } else if constexpr (std::is_same_v<Fact, StoppedFact>) {
                return TaskState::kStopped;
            } else if constexpr (std::is_same_v<Fact, PausedFact>) {
                return TaskState::kPaused;
            } else {
                return std::nullopt;
            }
        },
        what);
}

// A state IsUnfinished rejects, or kPaused: after either, OnRunFact treats the run's later reports
// as stale and reaps it.
bool EndsRun(TaskState state) {
    return !IsUnfinished(state) || state == TaskState::kPaused;
}

// Only these states are turned into kPaused by EndAllRuns; a run already in another state keeps
// it.
bool IsRunningState(TaskState state) {
    return state == TaskState::kAnalysing || state == TaskState::kDownloading ||
           state == TaskState::kConverting;
}

// Tasks kept nowhere (no store, or it failed) get ids above any the store hands out.
constexpr TaskId kFirstLocalId = TaskId(1) << 48;

// From 2^48 up. Such tasks are never recorded, never removed from the store and never given a
// partial path.
bool IsLocal(TaskId id) {
    return id >= kFirstLocalId;
}

// Proxy, limits, partialFolder, streamTag and streamsOnly are not compared, so two requests
// differing only in streamTag count as the same task.
bool SameRequest(const TaskRequest& a, const TaskRequest& b) {
    return a.kind == b.kind && a.address == b.address && a.sourceFile == b.sourceFile &&
           a.outputFormat == b.outputFormat && a.saveDirectory == b.saveDirectory;
}

}  // namespace

// Local ids count up from kFirstLocalId.
TaskEngine::TaskEngine(Converter converter)
    : converter_(std::move(converter)), nextLocalId_(kFirstLocalId) {}

// Ends every run and the runner while every member still exists.
TaskEngine::~TaskEngine() {
    Finish();
}

// Emit reads subscriptions_ without the lock, so subscribing must come before any task reports.
void TaskEngine::Subscribe(TaskSubscriber& subscriber, FactDispatch dispatch) {
    subscriptions_.push_back({&subscriber, std::move(dispatch)});
}

// A store that is not Available counts as none, so every later task gets a local id.
void TaskEngine::AttachStore(TaskStore* store) {
    store_ = store != nullptr && store->Available() ? store : nullptr;
}

// Only clears the flag, so StartQueued starts runs again after a Shutdown.
void TaskEngine::Start() {
    shuttingDown_ = false;
}

// Tried in order: this program's own unfinished task with the same request (Resume acts only if it
// is paused, but its id is returned either way), then a store claim, then a local id.
TaskId TaskEngine::Submit(TaskRequest request) {
    if (const std::optional<TaskId> own = FindOwnUnfinished(request)) {
        Resume(*own);
        return *own;
    }
    if (store_ != nullptr) {
        TaskStore::Claim claim = store_->ClaimTask(request);
        // No entry is added, so StateOf(claim.id) finds nothing; the Failed fact is emitted but
        // not recorded.
        if (claim.outcome == TaskStore::Claim::kAlreadyRunning) {
            Emit(claim.id, FailedFact{.reason = FailureReason::kAlreadyRunning,
                                      .outputFormat = request.outputFormat});
            return claim.id;
        }
        // A claim with no lock and no kAlreadyRunning falls through to a local id, kept nowhere.
        if (claim.lock) {
            Add(claim.id, std::move(request), std::move(claim.lock), TaskState::kQueued);
            return claim.id;
        }
    }
    TaskId id = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        id = nextLocalId_++;
    }
    Add(id, std::move(request), std::nullopt, TaskState::kQueued);
    return id;
}

// settings supplies everything but the five stored fields, which identify the task.
std::vector<TaskId> TaskEngine::RestoreUnfinished(const TaskRequest& settings, bool start) {
    std::vector<TaskId> restored;
    if (store_ == nullptr) {
        return restored;
    }
    for (const StoredTask& stored : store_->Unfinished()) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Skips ids already held, so a second restore adds nothing twice; the lock is dropped
            // before the store is called.
            if (tasks_.count(stored.id) != 0) {
                continue;
            }
        }
        std::optional<TaskLock> claim = store_->Lock(stored.id);
        if (!claim) {
            continue;  // another program runs it
        }
        TaskRequest request = settings;
        request.kind = stored.kind;
        request.address = stored.address;
        request.sourceFile = stored.sourceFile;
        request.outputFormat = stored.outputFormat;
        request.saveDirectory = stored.saveDirectory;
        Add(stored.id, std::move(request), std::move(claim),
            start ? TaskState::kQueued : TaskState::kPaused);
        restored.push_back(stored.id);
    }
    return restored;
}

std::optional<TaskId> TaskEngine::FindOwnUnfinished(const TaskRequest& request) const {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& [id, entry] : tasks_) {
        if (IsUnfinished(entry.state) && SameRequest(entry.request, request)) {
            return id;
        }
    }
    return std::nullopt;
}

// tasks_[id] creates the entry or overwrites one under the same id. The initial state is announced
// as a change, so every Add emits a State fact. StartQueued is posted even for a paused entry,
// where it finds nothing new.
void TaskEngine::Add(TaskId id, TaskRequest request, std::optional<TaskLock> claim,
                     TaskState state) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        Entry& entry = tasks_[id];
        entry.request = std::move(request);
        entry.state = state;
        entry.lock = std::move(claim);
        if (state == TaskState::kQueued) {
            queue_.push_back(id);
        }
    }
    Record(id, StateFact{state});
    Announce(id, state);
    runner_.Run([this] { StartQueued(); });
}

// Phase one, under the lock, takes up to downloadsAtOnce_ minus runCount_ tasks from the queue's
// front and marks them analysing. Example: limit 3, one run, five queued: two are taken. Phase two
// builds, installs and begins each run.
void TaskEngine::StartQueued() {
    struct Starting {
        TaskId id;
        TaskRequest request;
        StateChange change;
    };
    std::vector<Starting> starting;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (shuttingDown_) {
            return;
        }
        // The local count includes this pass's picks; runCount_ itself grows only when a run is
        // installed.
        int running = runCount_;
        while (running < downloadsAtOnce_ && !queue_.empty()) {
            const TaskId id = queue_.front();
            queue_.pop_front();
            Entry& entry = tasks_.at(id);
            starting.push_back({id, entry.request, SetStateLocked(entry, TaskState::kAnalysing)});
            ++running;
        }
    }
    for (Starting& task : starting) {
        // Made outside the lock: a run's services report into the engine under locks of
        // their own, so the engine's lock is never held while taking one of theirs.
        auto run =
            std::make_unique<TaskRun>(task.id, std::move(task.request), KeepingOf(task.id),
                                      static_cast<TaskRunOwner&>(*this), conversions_, converter_);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            const auto found = tasks_.find(task.id);
            if (found == tasks_.end() || found->second.state != TaskState::kAnalysing ||
                found->second.run) {
                continue;  // stopped or paused meanwhile; the run goes unused
            }
            found->second.run = std::move(run);
            // Cleared for the new run; reports from a previous run are already rejected by the
            // pointer check in OnRunFact.
            found->second.runEnded = false;
            ++runCount_;
        }
        // task.change is empty when the entry was already analysing, and then no State fact is
        // emitted.
        Record(task.id, StateFact{TaskState::kAnalysing});
        Announce(task.id, task.change);
        std::lock_guard<std::mutex> lock(mutex_);
        // Looked up again because EndAllRuns may have taken the run in between; mutex_ stays held
        // through Begin, so the entry keeps its run during the call.
        if (const auto found = tasks_.find(task.id); found != tasks_.end() && found->second.run) {
            found->second.run->Begin();
        }
    }
}

// Drops reports from a run that is not the entry's current one, or whose end was already reported.
void TaskEngine::OnRunFact(TaskRun& run, TaskFact::Variant what) {
    const TaskId id = run.Id();
    StateChange change;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto found = tasks_.find(id);
        if (found == tasks_.end() || found->second.run.get() != &run || found->second.runEnded) {
            return;
        }
        Entry& entry = found->second;
        if (const std::optional<TaskState> next = StateAfter(what)) {
            change = SetStateLocked(entry, *next);
            if (EndsRun(*next)) {
                entry.runEnded = true;
                // Reap is posted rather than done here: destroying a run waits for its services,
                // and this call arrives on one of their threads.
                runner_.Run([this, id] { Reap(id); });
            }
            // A paused task keeps its claim, so no other program takes it over while it is held.
            if (!IsUnfinished(*next)) {
                ReleaseLockLocked(id, entry);  // ended: anyone may add it again
            }
        }
    }
    // Outside the lock. Announce emits the State fact before the fact itself.
    Record(id, what);
    Announce(id, change, std::move(what));
}

void TaskEngine::Reap(TaskId id) {
    std::unique_ptr<TaskRun> ended;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Only if the run is still here; EndAllRuns may have taken it and already zeroed
        // runCount_.
        if (const auto found = tasks_.find(id); found != tasks_.end() && found->second.run) {
            ended = std::move(found->second.run);
            --runCount_;
        }
    }
    // Outside mutex_, since the services' reports take mutex_ in OnRunFact.
    ended.reset();  // waits for its services
    StartQueued();
}

void TaskEngine::Stop(TaskId id) {
    StateChange change;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto found = tasks_.find(id);
        if (found == tasks_.end() || !IsUnfinished(found->second.state)) {
            return;
        }
        Entry& entry = found->second;
        // A live run is only asked to stop; the state change and the Stopped fact come back
        // through OnRunFact.
        if (entry.run && !entry.runEnded) {
            entry.run->Stop();
            return;
        }
        std::erase(queue_, id);
        change = SetStateLocked(entry, TaskState::kStopped);
        ReleaseLockLocked(id, entry);
    }
    DiscardKept(id);
    Record(id, StoppedFact{});
    Announce(id, change, StoppedFact{});
}

// There is no state check before the run check: any live run is asked to pause. Without one, only
// a queued task is paused here, and it keeps its claim.
void TaskEngine::Pause(TaskId id) {
    StateChange change;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto found = tasks_.find(id);
        if (found == tasks_.end()) {
            return;
        }
        Entry& entry = found->second;
        if (entry.run && !entry.runEnded) {
            entry.run->Pause();
            return;
        }
        if (entry.state != TaskState::kQueued) {
            return;
        }
        std::erase(queue_, id);
        change = SetStateLocked(entry, TaskState::kPaused);
    }
    Record(id, PausedFact{});
    Announce(id, change, PausedFact{});
}

// A resumed task goes to the back of the queue, behind the tasks already waiting.
void TaskEngine::Resume(TaskId id) {
    StateChange change;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto found = tasks_.find(id);
        if (found == tasks_.end() || found->second.state != TaskState::kPaused) {
            return;
        }
        change = SetStateLocked(found->second, TaskState::kQueued);
        queue_.push_back(id);
    }
    Record(id, StateFact{TaskState::kQueued});
    Announce(id, change);
    runner_.Run([this] { StartQueued(); });
}

std::vector<TaskId> TaskEngine::AllIds() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<TaskId> ids;
    for (const auto& task : tasks_) {
        ids.push_back(task.first);
    }
    return ids;
}

// Works on a snapshot of the ids, so a task added meanwhile is left alone; each Stop takes the
// lock on its own.
void TaskEngine::StopAll() {
    for (const TaskId id : AllIds()) {
        Stop(id);
    }
}

void TaskEngine::PauseAll() {
    for (const TaskId id : AllIds()) {
        Pause(id);
    }
}

void TaskEngine::ResumeAll() {
    for (const TaskId id : AllIds()) {
        Resume(id);
    }
}

// 0 becomes 1 and 9 becomes 5. Raising the limit starts more at once; lowering it stops nothing,
// it only holds back starts until runCount_ falls below.
void TaskEngine::SetDownloadsAtOnce(int count) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        downloadsAtOnce_ = std::clamp(count, 1, kMaxDownloadsAtOnce);
    }
    runner_.Run([this] { StartQueued(); });
}

std::optional<TaskState> TaskEngine::StateOf(TaskId id) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = tasks_.find(id);
    return found == tasks_.end() ? std::nullopt : std::optional<TaskState>(found->second.state);
}

// In map order, so by ascending id; local ids come after store ids.
std::vector<TaskEngine::TaskSnapshot> TaskEngine::Tasks() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<TaskSnapshot> tasks;
    for (const auto& [id, entry] : tasks_) {
        tasks.push_back({id, entry.request, entry.state});
    }
    return tasks;
}

std::optional<TaskEngine::TaskSnapshot> TaskEngine::Snapshot(TaskId id) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = tasks_.find(id);
    if (found == tasks_.end()) {
        return std::nullopt;
    }
    return TaskSnapshot{id, found->second.request, found->second.state};
}

void TaskEngine::Remove(TaskId id) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto found = tasks_.find(id);
        // An entry still holding a run, even one that has ended but is not yet reaped, stays.
        if (found == tasks_.end() || found->second.run ||
            (IsUnfinished(found->second.state) && found->second.state != TaskState::kPaused)) {
            return;
        }
        ReleaseLockLocked(id, found->second);
        tasks_.erase(found);
    }
    DiscardKept(id);
    if (store_ != nullptr && !IsLocal(id)) {
        store_->Remove(id);
    }
}

// The flag is set at once, so no further run starts; the runs end on the runner after the work
// already posted to it.
void TaskEngine::Shutdown(std::function<void()> then) {
    shuttingDown_ = true;
    runner_.Run([this, then = std::move(then)] {
        EndAllRuns();
        if (then) {
            then();
        }
    });
}

// StartQueued and Reap jobs still on the runner return at once or find no run, because
// shuttingDown_ is set and no entry holds a run.
void TaskEngine::Finish() {
    shuttingDown_ = true;
    EndAllRuns();
    runner_.Finish();
}

// States are set directly, so no State fact is announced; the new kPaused reaches only the store.
// runCount_ is zeroed because no entry holds a run afterwards.
void TaskEngine::EndAllRuns() {
    std::vector<std::unique_ptr<TaskRun>> runs;
    std::vector<TaskId> paused;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto& [id, entry] : tasks_) {
            if (!entry.run) {
                continue;
            }
            entry.runEnded = true;
            if (IsRunningState(entry.state)) {
                entry.state = TaskState::kPaused;
                paused.push_back(id);
            }
            runs.push_back(std::move(entry.run));
        }
        runCount_ = 0;
        queue_.clear();
    }
    // Destroyed outside mutex_, because their services may still report into OnRunFact.
    runs.clear();  // each waits for its services, which keep what can continue
    for (const TaskId id : paused) {
        Record(id, PausedFact{});
    }
}

// The claim is dropped before its file is unlinked. A lock exists only for a task claimed from the
// store, so store_ is set here.
void TaskEngine::ReleaseLockLocked(TaskId id, Entry& entry) {
    if (entry.lock) {
        entry.lock = std::nullopt;
        TaskLock::Forget(store_->PartialFolder(), id);
    }
}

// An unchanged state gives nothing to announce; for example, each Progress fact during
// kDownloading emits no State fact.
TaskEngine::StateChange TaskEngine::SetStateLocked(Entry& entry, TaskState state) {
    if (entry.state == state) {
        return std::nullopt;
    }
    entry.state = state;
    return state;
}

// What the store keeps of a fact.
void TaskEngine::Record(TaskId id, const TaskFact::Variant& what) {
    // Finished and Failed return without a SetState call. Analysed and Progress fall through, so
    // every Progress report writes the progress and then kDownloading.
    if (store_ == nullptr || IsLocal(id)) {
        return;
    }
    if (const auto* analysed = std::get_if<AnalysedFact>(&what)) {
        store_->SetTitle(id, analysed->video.title);
    } else if (const auto* progress = std::get_if<ProgressFact>(&what)) {
        store_->SetProgress(id, progress->progress.downloaded, progress->progress.contentLength);
    } else if (const auto* finished = std::get_if<FinishedFact>(&what)) {
        store_->SetFinished(id, finished->path, finished->size);
        return;
    } else if (const auto* failed = std::get_if<FailedFact>(&what)) {
        store_->SetFailed(id, failed->reason, failed->detail);
        return;
    }
    const std::optional<TaskState> state = std::holds_alternative<StateFact>(what)
                                               ? std::get<StateFact>(what).state
                                               : StateAfter(what);
    if (state) {
        store_->SetState(id, *state);
    }
}

void TaskEngine::Announce(TaskId id, StateChange change, std::optional<TaskFact::Variant> what) {
    if (change) {
        Emit(id, StateFact{*change});
    }
    if (what) {
        Emit(id, std::move(*what));
    }
}

// Each dispatched closure holds its own copy of the fact; the dispatch decides on which thread the
// subscriber sees it.
void TaskEngine::Emit(TaskId id, TaskFact::Variant what) {
    const TaskFact fact{.task = id, .what = std::move(what)};
    for (const Subscription& s : subscriptions_) {
        TaskSubscriber* subscriber = s.subscriber;
        s.dispatch([subscriber, fact] { subscriber->OnTaskFact(fact); });
    }
}

// All runs share one rate limiter, so SetRateLimit reaches every running download. Local or
// storeless tasks get an empty partialPath; task 7 of the store gets "task-7.lm#" in the store's
// partial folder.
RunKeeping TaskEngine::KeepingOf(TaskId id) const {
    RunKeeping keeping;
    keeping.rateLimiter = rateLimiter_;
    if (store_ != nullptr && !IsLocal(id)) {
        keeping.partialPath =
            JoinPath(store_->PartialFolder(), "task-" + std::to_string(id) + ".lm#");
    }
    return keeping;
}

void TaskEngine::DiscardKept(TaskId id) const {
    const RunKeeping keeping = KeepingOf(id);
    if (keeping.partialPath.empty()) {
        return;
    }
    // Errors are ignored, so files that are missing or cannot be deleted do not stop the discard.
    std::error_code ignored;
    std::filesystem::remove(keeping.partialPath, ignored);
    std::filesystem::remove(keeping.partialPath + ".ctl", ignored);
}

}  // namespace lumio
