#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/sqlite_handle.h"
#include "engine/task_facts.h"
#include "engine/task_lock.h"
#include "engine/task_request.h"
#include "engine/task_state.h"

namespace lumio {

// A task as the store keeps it. The proxy and its login are never stored: a continued task
// takes the settings of the program that continues it.
struct StoredTask {
    TaskId id = 0;
    TaskKind kind = TaskKind::kDownload;
    std::string address;
    std::string sourceFile;
    int outputFormat = 0;
    std::string saveDirectory;
    TaskState state = TaskState::kQueued;
    int64_t created = 0;  // seconds since the epoch
    int64_t updated = 0;
    std::string title;
    uint64_t doneBytes = 0;
    int64_t totalBytes = 0;  // 0 while unknown
    std::string finalPath;
    std::optional<FailureReason> failure;
    std::string failureDetail;
};

// Every task's request, state, times and end, in an SQLite file ("tasks.db") that the window
// and any number of console runs share: WAL mode, a busy wait instead of an error, and a lock
// file per running task (TaskLock) so that only one program works on a task.
//
// A store that cannot be used never stops a download: a corrupt or foreign file is set aside
// and a fresh one made; an unwritable folder, a full disk or a store of a newer schema leave the
// store unavailable, and the tasks run without resume. Notice() says what happened.
// Thread-safe.
class TaskStore {
public:
    static constexpr int kSchemaVersion = 1;

    // $XDG_DATA_HOME/lumio (default ~/.local/share/lumio).
    static std::string DefaultFolder();

    explicit TaskStore(std::string folder);

    bool Available() const;
    // The latest thing a user should hear about the store; empty while all is well.
    std::string Notice() const;
    const std::string& Folder() const { return folder_; }
    // Where partial files, their control records and the task locks are kept.
    std::string PartialFolder() const;

    struct Claim {
        enum Outcome { kNew, kContinued, kAlreadyRunning, kUnavailable } outcome = kUnavailable;
        TaskId id = 0;
        std::optional<TaskLock> lock;
    };
    // An unfinished task of the same kind, address (or file), output format and save folder
    // that nobody runs is continued; one that another program runs is reported; otherwise a
    // new task is added. Either way the task comes back locked for this program.
    Claim ClaimTask(const TaskRequest& request);
    // Locks a stored task for this program; nothing when another one holds it.
    std::optional<TaskLock> Lock(TaskId id) const;

    void SetState(TaskId id, TaskState state);
    void SetTitle(TaskId id, const std::string& title);
    void SetProgress(TaskId id, uint64_t doneBytes, int64_t totalBytes);
    void SetFinished(TaskId id, const std::string& path, uint64_t size);
    void SetFailed(TaskId id, FailureReason reason, const std::string& detail);
    void Remove(TaskId id);
    // Takes finished, failed and stopped tasks off the history.
    void ClearEnded();

    std::vector<StoredTask> List() const;
    std::optional<StoredTask> Find(TaskId id) const;
    std::vector<StoredTask> Unfinished() const;

private:
    void Open();
    // Checks what the file holds: ours, empty (the schema is made), or not ours.
    enum class Contents { kOurs, kNewer, kForeign, kUnusable };
    Contents Inspect();
    bool CreateSchema();
    void SetAside();
    void Unavailable(const std::string& why);
    // Runs one change, its values bound by bind; a failure is noted for the user.
    template <typename Binder>
    void Change(std::string_view sql, Binder bind);
    void NoteWriteFailure();
    std::vector<StoredTask> Select(const std::string& where, int64_t id = 0) const;
    std::string DatabasePath() const;

    const std::string folder_;
    mutable std::mutex mutex_;  // one statement at a time on the one connection
    SqliteDatabase db_;
    std::string notice_;
};

}  // namespace lumio
