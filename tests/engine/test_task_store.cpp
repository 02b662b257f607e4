/*
 * Checks TaskStore, the on-disk task history shared by every program that opens the same folder.
 * Claiming a request yields a new task, a continued task, or the task already running elsewhere,
 * depending on whether another claim's lock is still held; a finished task frees its address to be
 * fetched again. Two stores on one folder stand for two programs, and RunSql edits the database
 * file beneath them directly. The remaining cases cover damaged or foreign files being set aside,
 * a newer schema being left untouched, a folder that cannot be made, and a failed write forced by
 * a file-size limit in a forked child.
 */
#include "engine/task_store.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <future>
#include <thread>

#include "core/files/file_naming.h"
#include "support/temp_dir.h"

namespace lumio::test {
namespace {

// The address and the save folder both identify a task: the same address with another save folder
// makes a new task. The format is always 4.
TaskRequest Download(const std::string& address, const std::string& saveDirectory = "/save") {
    TaskRequest request;
    request.address = address;
    request.outputFormat = 4;
    request.saveDirectory = saveDirectory;
    return request;
}

// Opens the file with sqlite directly, bypassing TaskStore, so tests can create or alter it. An
// ASSERT failure here returns only from this helper.
void RunSql(const std::string& path, const char* sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
}

TEST(TaskStoreTest, AClaimAddsContinuesOrFindsTheTaskRunningElsewhere) {
    TempDir folder;
    TaskStore first(folder.path()), second(folder.path());
    ASSERT_TRUE(first.Available()) << first.Notice();

    TaskStore::Claim claim = first.ClaimTask(Download("http://a/1"));
    EXPECT_EQ(claim.outcome, TaskStore::Claim::kNew);
    // While this lock is held, a claim from another store sees kAlreadyRunning.
    ASSERT_TRUE(claim.lock);
    const TaskId id = claim.id;

    // The other program (here: another connection) finds it locked.
    TaskStore::Claim meanwhile = second.ClaimTask(Download("http://a/1"));
    EXPECT_EQ(meanwhile.outcome, TaskStore::Claim::kAlreadyRunning);
    EXPECT_EQ(meanwhile.id, id);
    // Another save folder is another task.
    EXPECT_EQ(second.ClaimTask(Download("http://a/1", "/elsewhere")).outcome,
              TaskStore::Claim::kNew);

    first.SetProgress(id, 500, 1000);
    // Dropping the lock stands for the program ending. The next claim continues the same task,
    // which keeps its progress of 500 of 1000 bytes.
    claim.lock.reset();  // the first program ended, in any way
    TaskStore::Claim later = second.ClaimTask(Download("http://a/1"));
    EXPECT_EQ(later.outcome, TaskStore::Claim::kContinued);
    EXPECT_EQ(later.id, id);
    EXPECT_EQ(second.Find(id)->doneBytes, 500u);

    // Once the task is finished, the same address claims a new task, while the finished row can
    // still be read by its id.
    second.SetFinished(id, "/save/a.mp4", 1000);
    later.lock.reset();
    EXPECT_EQ(first.ClaimTask(Download("http://a/1")).outcome, TaskStore::Claim::kNew)
        << "a finished task is history; the address may be fetched again";
    const auto finished = first.Find(id);
    EXPECT_EQ(finished->state, TaskState::kFinished);
    EXPECT_EQ(finished->finalPath, "/save/a.mp4");
}

TEST(TaskStoreTest, TwoProgramsClaimingAtOnceGetOneTask) {
    // Twenty rounds, each in a fresh folder, give the race many chances to go wrong.
    for (int round = 0; round < 20; ++round) {
        TempDir folder;
        TaskStore a(folder.path()), b(folder.path());
        std::promise<void> go;
        std::shared_future<void> start = go.get_future().share();
        auto claim = [&](TaskStore& store) {
            start.wait();
            return store.ClaimTask(Download("http://same/video"));
        };
        auto first = std::async(std::launch::async, claim, std::ref(a));
        auto second = std::async(std::launch::async, claim, std::ref(b));
        // Both threads wait on one shared future, so the two claims begin as close together as
        // possible.
        go.set_value();
        const TaskStore::Claim x = first.get(), y = second.get();
        // The outcomes are compared by their sum, so either store may be the one whose claim wins.
        EXPECT_EQ(int(x.outcome) + int(y.outcome),
                  int(TaskStore::Claim::kNew) + int(TaskStore::Claim::kAlreadyRunning))
            << "round " << round;
        EXPECT_EQ(x.id, y.id);
        // There is one row in all, whichever store made it.
        EXPECT_EQ(a.List().size(), 1u);
    }
}

TEST(TaskStoreTest, AnUnreadableOrForeignFileIsSetAsideAndAFreshStoreStarted) {
    struct Case {
        const char* name;
        void (*make)(const std::string& path);
    };
    // The three damaged starts are non-database bytes, a database holding a table of its own, and
    // a database that carries another application_id.
    const Case cases[] = {
        {"garbage", [](const std::string& path) { WriteWholeFile(path, std::string(8192, 'x')); }},
        {"another program's database",
         [](const std::string& path) { RunSql(path, "CREATE TABLE notes(text TEXT);"); }},
        {"a database of another application id",
         [](const std::string& path) { RunSql(path, "PRAGMA application_id = 42;"); }},
    };
    for (const Case& c : cases) {
        TempDir folder;
        // tasks.db is the file the store opens in its folder.
        c.make(folder.file("tasks.db"));
        TaskStore store(folder.path());
        EXPECT_TRUE(store.Available()) << c.name << ": " << store.Notice();
        EXPECT_NE(store.Notice().find("set aside"), std::string::npos) << c.name;
        EXPECT_EQ(store.ClaimTask(Download("http://a/1")).outcome, TaskStore::Claim::kNew);
        // Counts the files named tasks.db.unreadable-...; exactly one means the old file was moved
        // aside rather than deleted before the fresh store began.
        int asideFiles = 0;
        for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
            asideFiles += entry.path().filename().string().starts_with("tasks.db.unreadable-");
        }
        EXPECT_EQ(asideFiles, 1) << c.name << ": nothing is lost";
    }
}

TEST(TaskStoreTest, AStoreOfANewerSchemaIsLeftAsItIs) {
    TempDir folder;
    { TaskStore(folder.path()).ClaimTask(Download("http://a/1")); }
    RunSql(folder.file("tasks.db"), "PRAGMA user_version = 99;");
    TaskStore store(folder.path());
    // A user_version above the one the store knows leaves it unavailable, and every claim then
    // reports kUnavailable.
    EXPECT_FALSE(store.Available());
    EXPECT_NE(store.Notice().find("newer version"), std::string::npos) << store.Notice();
    EXPECT_EQ(store.ClaimTask(Download("http://a/2")).outcome, TaskStore::Claim::kUnavailable);
    // Putting version 1 back shows the file was left as it was: its one task is still listed.
    RunSql(folder.file("tasks.db"), "PRAGMA user_version = 1;");
    EXPECT_EQ(TaskStore(folder.path()).List().size(), 1u) << "the newer program's tasks stay";
}

TEST(TaskStoreTest, AFolderThatCannotBeMadeLeavesTheStoreUnavailable) {
    TempDir folder;
    WriteWholeFile(folder.file("file"), "not a folder");
    // The path runs through a regular file, so the folder cannot be created; the store stays
    // unavailable and its list is empty.
    TaskStore store(folder.file("file") + "/lumio");
    EXPECT_FALSE(store.Available());
    EXPECT_NE(store.Notice().find("without resume"), std::string::npos) << store.Notice();
    EXPECT_TRUE(store.List().empty());
}

// A full disk is played by a file-size limit in a child process.
TEST(TaskStoreTest, AFailedWriteIsReportedNeverThrownOrCrashed) {
    TempDir folder;
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Writing past RLIMIT_FSIZE raises SIGXFSZ, which would kill the child; with the signal
        // ignored, the write fails with an error instead.
        std::signal(SIGXFSZ, SIG_IGN);
        TaskStore store(folder.path());
        const TaskId id = store.ClaimTask(Download("http://a/1")).id;
        // The limit is 64 KiB, while the title written next is 512 KiB, so that write cannot fit.
        const rlimit limit{64 * 1024, 64 * 1024};
        setrlimit(RLIMIT_FSIZE, &limit);
        store.SetTitle(id, std::string(512 * 1024, 't'));
        store.SetProgress(id, 1, 2);
        // _exit ends the forked child without running destructors or exit handlers. Status 0 means
        // the store's notice reports the failed write.
        _exit(store.Notice().find("could not be written") != std::string::npos ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // A crash or an abort in the child shows up as not exited.
    ASSERT_TRUE(WIFEXITED(status)) << "the child crashed";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace lumio::test
