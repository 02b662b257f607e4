/*
 * Keeps each task's request, state and progress in a SQLite file under the application's data
 * folder, so unfinished tasks can be found and continued after the program ends. Open makes the
 * folder, opens the file and classifies what it holds: a foreign file is set aside once and a
 * fresh one started, and any failure leaves db_ null with a notice. After that, every write is
 * skipped and every read returns nothing. All use of the connection happens under mutex_, and
 * writes go through Change, which records a notice instead of failing loudly. ClaimTask pairs a
 * row lookup with a TaskLock under the partial folder, so that one program at a time runs a given
 * task.
 */
#include "engine/task_store.h"

#include <ctime>
#include <filesystem>

#include "core/files/file_naming.h"
#include "core/files/file_ops.h"
#include "platform/user_folders.h"

namespace lumio {
namespace {

// "LMIO": tells our store from any other SQLite file.
constexpr int64_t kApplicationId = 0x4C4D494F;

// The application_id written here is the decimal form of kApplicationId, so Inspect recognises the
// file afterwards. The index serves ClaimTask's lookup by request.
constexpr const char* kSchema = R"sql(
CREATE TABLE tasks(
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    kind INTEGER NOT NULL,
    address TEXT NOT NULL,
    source_file TEXT NOT NULL,
    output_format INTEGER NOT NULL,
    save_directory TEXT NOT NULL,
    state INTEGER NOT NULL,
    created INTEGER NOT NULL,
    updated INTEGER NOT NULL,
    title TEXT NOT NULL DEFAULT '',
    done_bytes INTEGER NOT NULL DEFAULT 0,
    total_bytes INTEGER NOT NULL DEFAULT 0,
    final_path TEXT NOT NULL DEFAULT '',
    failure_reason INTEGER,
    failure_detail TEXT NOT NULL DEFAULT '');
CREATE INDEX tasks_by_request ON tasks(address, output_format, save_directory);
PRAGMA application_id = 1280133455;
PRAGMA user_version = 1;
)sql";

// The column order is what TaskOfRow reads by index (0 to 14); a column added here must be added
// there at the same position.
constexpr const char* kColumns =
    "SELECT id, kind, address, source_file, output_format, save_directory, state, created, "
    "updated, title, done_bytes, total_bytes, final_path, failure_reason, failure_detail "
    "FROM tasks ";

// The states of a task that has not ended, as the store's SQL names them.
constexpr const char* kUnfinishedStates = "state IN (0, 1, 2, 3, 4)";

int64_t Now() {
    return int64_t(std::time(nullptr));
}

// Turns one row of kColumns into a StoredTask, with integer columns cast straight to their enums
// and ids.
StoredTask TaskOfRow(const SqliteStatement& row) {
    StoredTask task;
    task.id = TaskId(row.Integer(0));
    task.kind = TaskKind(row.Integer(1));
    task.address = row.Text(2);
    task.sourceFile = row.Text(3);
    task.outputFormat = int(row.Integer(4));
    task.saveDirectory = row.Text(5);
    task.state = TaskState(row.Integer(6));
    task.created = row.Integer(7);
    task.updated = row.Integer(8);
    task.title = row.Text(9);
    task.doneBytes = uint64_t(row.Integer(10));
    task.totalBytes = row.Integer(11);
    task.finalPath = row.Text(12);
    // failure_reason stays NULL until SetFailed writes it, so failure is set only when that column
    // reads as non-empty text.
    if (!row.Text(13).empty()) {
        task.failure = FailureReason(row.Integer(13));
    }
    task.failureDetail = row.Text(14);
    return task;
}

}  // namespace

std::string TaskStore::DefaultFolder() {
    return platform::AppDataFolder();
}

TaskStore::TaskStore(std::string folder) : folder_(std::move(folder)) {
    Open();
}

std::string TaskStore::DatabasePath() const {
    return JoinPath(folder_, "tasks.db");
}

std::string TaskStore::PartialFolder() const {
    return JoinPath(folder_, "partial");
}

bool TaskStore::Available() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return db_ != nullptr;
}

std::string TaskStore::Notice() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return notice_;
}

void TaskStore::Open() {
    if (!CreateDirectoryTree(folder_)) {
        Unavailable("its folder cannot be made");
        return;
    }
    // At most two tries: a first file judged foreign is set aside and the loop opens a fresh one
    // at the same path; a second foreign result falls through to the final Unavailable, replacing
    // SetAside's notice.
    for (int attempt = 0; attempt < 2; ++attempt) {
        sqlite3* raw = nullptr;
        const int opened = sqlite3_open_v2(DatabasePath().c_str(), &raw,
                                           SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
        // Taken before the result is checked so that db_ owns whatever handle the call gave back,
        // and Unavailable's reset releases it on failure too.
        db_.reset(raw);
        if (opened != SQLITE_OK) {
            Unavailable(sqlite3_errstr(opened));
            return;
        }
        // Another program writing at the same moment is waited for, not an error.
        sqlite3_busy_timeout(db_.get(), 5000);
        // Only kOurs keeps the connection; it then switches to write-ahead logging. kNewer and
        // kUnusable leave the file untouched.
        switch (Inspect()) {
            case Contents::kOurs:
                if (!SqliteExecute(db_.get(),
                                   "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;")) {
                    Unavailable(sqlite3_errmsg(db_.get()));
                }
                return;
            case Contents::kNewer:
                Unavailable("it was written by a newer version of Lumio; it is left as it is");
                return;
            case Contents::kUnusable:
                Unavailable(sqlite3_errmsg(db_.get()));
                return;
            case Contents::kForeign:
                SetAside();
                break;
        }
    }
    Unavailable("a new one could not be started");
}

TaskStore::Contents TaskStore::Inspect() {
    SqliteStatement id(db_.get(), "PRAGMA application_id");
    const int step = id.Step();
    // These codes mean the bytes are not a usable database at all, so the file is set aside rather
    // than reported.
    if (step == SQLITE_NOTADB || step == SQLITE_CORRUPT) {
        return Contents::kForeign;
    }
    if (step != SQLITE_ROW) {
        return Contents::kUnusable;  // locked for too long, unreadable folder ...
    }
    if (id.Integer(0) == kApplicationId) {
        SqliteStatement version(db_.get(), "PRAGMA user_version");
        if (version.Step() != SQLITE_ROW) {
            return Contents::kUnusable;
        }
        return version.Integer(0) > kSchemaVersion ? Contents::kNewer : Contents::kOurs;
    }
    // Another application's id: never written into.
    if (id.Integer(0) != 0) {
        return Contents::kForeign;
    }
    // An id of 0 is a brand new file or a plain SQLite file; CreateSchema tells them apart.
    return CreateSchema() ? Contents::kOurs : Contents::kForeign;
}

// Made in one exclusive transaction, so two programs starting at once make it once; a file
// that already holds tables of someone else's is not ours.
bool TaskStore::CreateSchema() {
    if (!SqliteExecute(db_.get(), "BEGIN IMMEDIATE")) {
        return false;
    }
    SqliteStatement tables(db_.get(), "SELECT count(*) FROM sqlite_master");
    SqliteStatement id(db_.get(), "PRAGMA application_id");
    const bool empty = tables.Step() == SQLITE_ROW && tables.Integer(0) == 0;
    // Another program may have made the schema between Inspect and this lock; its work is accepted
    // as ours.
    const bool oursMeanwhile = id.Step() == SQLITE_ROW && id.Integer(0) == kApplicationId;
    // The schema is only written into a file with no tables at all.
    const bool made = oursMeanwhile || (empty && SqliteExecute(db_.get(), kSchema));
    SqliteExecute(db_.get(), made ? "COMMIT" : "ROLLBACK");
    return made;
}

// Closes the connection first, then renames the file with the current Unix time appended, for
// example tasks.db.unreadable-1700000000.
void TaskStore::SetAside() {
    db_.reset();
    const std::string path = DatabasePath();
    const std::string aside = path + ".unreadable-" + std::to_string(Now());
    std::error_code ignored;
    std::filesystem::rename(path, aside, ignored);
    // The old write-ahead and shared-memory files would otherwise be attached to the fresh
    // database at the same path; failures are ignored.
    for (const char* suffix : {"-wal", "-shm"}) {
        std::filesystem::remove(path + suffix, ignored);
    }
    notice_ = "The task store " + path + " could not be read. It was set aside as " + aside +
              " and a new one started.";
}

// Dropping db_ turns every later call into a no-op, so downloads go on without a record of their
// progress.
void TaskStore::Unavailable(const std::string& why) {
    db_.reset();
    notice_ = "The task store " + DatabasePath() + " cannot be used (" + why +
              "). Downloads run without resume.";
}

// Only called with db_ open and mutex_ held, since it reads the connection's last error message.
void TaskStore::NoteWriteFailure() {
    notice_ = "The task store " + DatabasePath() + " could not be written (" +
              sqlite3_errmsg(db_.get()) + "). Unfinished downloads may not be found again.";
}

// Runs one write statement under the lock. bind fills its parameters, and a statement that fails
// to prepare or run leaves a notice rather than an error for the caller.
template <typename Binder>
void TaskStore::Change(std::string_view sql, Binder bind) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!db_) {
        return;
    }
    SqliteStatement statement(db_.get(), sql);
    bind(statement);
    if (!statement.Prepared() || !statement.Run()) {
        NoteWriteFailure();
    }
}

// Finds a matching unfinished task to continue or adds a new one, and returns the lock that
// entitles this program to run it.
TaskStore::Claim TaskStore::ClaimTask(const TaskRequest& request) {
    std::lock_guard<std::mutex> lock(mutex_);
    Claim claim;
    // The whole look-and-add is one write transaction: two programs claiming the same task at
    // once take turns, and the second finds the first one's task, locked.
    if (!db_ || !SqliteExecute(db_.get(), "BEGIN IMMEDIATE")) {
        return claim;
    }
    SqliteStatement same(db_.get(),
                         std::string("SELECT id FROM tasks WHERE kind = ?1 AND address = ?2 AND "
                                     "source_file = ?3 AND output_format = ?4 AND "
                                     "save_directory = ?5 AND ") +
                             kUnfinishedStates + " ORDER BY id DESC");
    same.Bind(1, int64_t(request.kind))
        .Bind(2, request.address)
        .Bind(3, request.sourceFile)
        .Bind(4, int64_t(request.outputFormat))
        .Bind(5, request.saveDirectory);
    // Newest rows first. The first one whose lock can be taken is continued; rows locked by
    // another program mark kAlreadyRunning but the search goes on through older ones, so with all
    // locked, claim.id ends on the oldest.
    while (same.Step() == SQLITE_ROW) {
        const TaskId id = TaskId(same.Integer(0));
        if ((claim.lock = TaskLock::TryTake(PartialFolder(), id))) {
            claim.outcome = Claim::kContinued;
            claim.id = id;
            break;
        }
        claim.outcome = Claim::kAlreadyRunning;
        claim.id = id;
    }
    // A new row is added only when no matching unfinished task exists; a match that is running
    // elsewhere is reported, not duplicated.
    if (!claim.lock && claim.outcome != Claim::kAlreadyRunning) {
        SqliteStatement add(db_.get(),
                            "INSERT INTO tasks(kind, address, source_file, output_format, "
                            "save_directory, state, created, updated) "
                            "VALUES(?1, ?2, ?3, ?4, ?5, 0, ?6, ?6)");
        add.Bind(1, int64_t(request.kind))
            .Bind(2, request.address)
            .Bind(3, request.sourceFile)
            .Bind(4, int64_t(request.outputFormat))
            .Bind(5, request.saveDirectory)
            .Bind(6, Now());
        if (add.Run()) {
            claim.id = TaskId(sqlite3_last_insert_rowid(db_.get()));
            // The row stays committed even when its lock cannot be taken; the outcome then says
            // kUnavailable.
            claim.lock = TaskLock::TryTake(PartialFolder(), claim.id);
            claim.outcome = claim.lock ? Claim::kNew : Claim::kUnavailable;
        } else {
            NoteWriteFailure();
        }
    }
    // If the transaction cannot be committed, nothing of the claim holds, so an empty Claim is
    // returned and any lock taken goes with it.
    if (!SqliteExecute(db_.get(), "COMMIT")) {
        NoteWriteFailure();
        SqliteExecute(db_.get(), "ROLLBACK");
        return Claim{};
    }
    return claim;
}

std::optional<TaskLock> TaskStore::Lock(TaskId id) const {
    return TaskLock::TryTake(PartialFolder(), id);
}

void TaskStore::SetState(TaskId id, TaskState state) {
    Change("UPDATE tasks SET state = ?2, updated = ?3 WHERE id = ?1", [&](SqliteStatement& s) {
        s.Bind(1, int64_t(id)).Bind(2, int64_t(state)).Bind(3, Now());
    });
}

void TaskStore::SetTitle(TaskId id, const std::string& title) {
    Change("UPDATE tasks SET title = ?2 WHERE id = ?1",
           [&](SqliteStatement& s) { s.Bind(1, int64_t(id)).Bind(2, title); });
}

void TaskStore::SetProgress(TaskId id, uint64_t doneBytes, int64_t totalBytes) {
    Change("UPDATE tasks SET done_bytes = ?2, total_bytes = ?3, updated = ?4 WHERE id = ?1",
           [&](SqliteStatement& s) {
               s.Bind(1, int64_t(id)).Bind(2, int64_t(doneBytes)).Bind(3, totalBytes);
               s.Bind(4, Now());
           });
}

void TaskStore::SetFinished(TaskId id, const std::string& path, uint64_t size) {
    Change(
        "UPDATE tasks SET state = 5, final_path = ?2, done_bytes = ?3, total_bytes = ?3, "
        "updated = ?4 WHERE id = ?1",
        [&](SqliteStatement& s) {
            s.Bind(1, int64_t(id)).Bind(2, path).Bind(3, int64_t(size)).Bind(4, Now());
        });
}

void TaskStore::SetFailed(TaskId id, FailureReason reason, const std::string& detail) {
    Change(
        "UPDATE tasks SET state = 6, failure_reason = ?2, failure_detail = ?3, updated = ?4 "
        "WHERE id = ?1",
        [&](SqliteStatement& s) {
            s.Bind(1, int64_t(id)).Bind(2, int64_t(reason)).Bind(3, detail).Bind(4, Now());
        });
}

void TaskStore::Remove(TaskId id) {
    Change("DELETE FROM tasks WHERE id = ?1", [&](SqliteStatement& s) { s.Bind(1, int64_t(id)); });
}

// States 5, 6 and 7 are Finished, Failed and Stopped, the complement of kUnfinishedStates.
void TaskStore::ClearEnded() {
    Change("DELETE FROM tasks WHERE state IN (5, 6, 7)", [](SqliteStatement&) {});
}

// Appends the where clause to kColumns and reads every row.
std::vector<StoredTask> TaskStore::Select(const std::string& where, int64_t id) const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<StoredTask> tasks;
    if (!db_) {
        return tasks;
    }
    SqliteStatement rows(db_.get(), kColumns + where);
    // ?1 is bound only for a nonzero id. AUTOINCREMENT ids start at 1, so Find never needs 0, and
    // List and Unfinished have no parameter.
    if (id != 0) {
        rows.Bind(1, id);
    }
    while (rows.Step() == SQLITE_ROW) {
        tasks.push_back(TaskOfRow(rows));
    }
    return tasks;
}

std::vector<StoredTask> TaskStore::List() const {
    return Select("ORDER BY id");
}

std::optional<StoredTask> TaskStore::Find(TaskId id) const {
    auto found = Select("WHERE id = ?1", int64_t(id));
    return found.empty() ? std::nullopt : std::optional<StoredTask>(std::move(found.front()));
}

std::vector<StoredTask> TaskStore::Unfinished() const {
    return Select(std::string("WHERE ") + kUnfinishedStates + " ORDER BY id");
}

}  // namespace lumio
