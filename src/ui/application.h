#pragma once

#include <functional>
#include <memory>

#include "engine/task_engine.h"
#include "ui/main_window.h"
#include "ui/temp_folder_guard.h"
#include "ui/update_check.h"

namespace lumio {

// The process lifecycle shared by both faces: the thread library, the task store, the task
// engine and the window logic, started in order and stopped in order.
class LumioApplication {
public:
    explicit LumioApplication(MainWindowView& view,
                              MainWindowSettings settings = MainWindowSettings());
    ~LumioApplication();
    LumioApplication(const LumioApplication&) = delete;
    LumioApplication& operator=(const LumioApplication&) = delete;

    // Starts the engine and initialises the window (options loaded, texts shown).
    void Startup();
    // The window program's once-per-start update check, when the build has it and the
    // "Auto Check Update" option is on. The console program never asks.
    void StartUpdateCheck();
    // The window program's start: the store's unfinished tasks are taken on, running at once
    // with "Resume unfinished downloads at start", else paused.
    void RestoreUnfinishedTasks();
    CLumioDownloaderDlg& Window() { return window_; }
    TaskEngine& Engine() { return engine_; }
    const TaskStore& Store() const { return store_; }
    TaskStore& Store() { return store_; }
    const UpdateCheck& Update() const { return update_; }

    // Stops the engine, then the update check (off the window thread; the check's socket is
    // closed at once), removes the temporary download folder, then runs done on the window
    // thread.
    void Shutdown(std::function<void()> done);

private:
    bool threadLibStarted_ = false;
    CLumioDownloaderDlg window_;
    TaskStore store_;  // outlives the engine
    TaskEngine engine_;
    std::unique_ptr<TempFolderGuard> tempFolder_;
    UpdateCheck update_;  // stopped before the thread library ends
};

}  // namespace lumio
