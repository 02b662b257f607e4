#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "engine/task_engine.h"
#include "ui/main_window.h"
#include "ui/temp_folder_guard.h"
#include "ui/update_check.h"

namespace lumio {

// The process lifecycle shared by both faces: the thread library, the task store, the task
// engine and the window logic, started in order and stopped in order.
class LumioApplication {
public:
    // When the task store (an SQLite file) is opened: at construction, or at the first call
    // that needs it (OpenStore, Store, RestoreUnfinishedTasks), which lets the window show
    // itself first. No task may be submitted to the engine before the store is open.
    enum class StoreOpening { kAtOnce, kOnRequest };

    explicit LumioApplication(MainWindowView& view,
                              MainWindowSettings settings = MainWindowSettings(),
                              StoreOpening storeOpening = StoreOpening::kAtOnce);
    ~LumioApplication();
    LumioApplication(const LumioApplication&) = delete;
    LumioApplication& operator=(const LumioApplication&) = delete;

    // Starts the engine and initialises the window (options loaded, texts shown).
    void Startup();
    // The window program's once-per-start update check, when the build has it and the
    // "Auto Check Update" option is on. The console program never asks.
    void StartUpdateCheck();
    // The window program's start: the store's unfinished tasks are taken on, running at once
    // with "Resume unfinished downloads at start", else paused. Opens the store.
    void RestoreUnfinishedTasks();
    // Opens the task store and hands it to the engine; does nothing once it is open.
    void OpenStore();
    bool StoreOpen() const { return store_.has_value(); }
    CLumioDownloaderDlg& Window() { return window_; }
    TaskEngine& Engine() { return engine_; }
    // Opens the store first when it is not open yet.
    TaskStore& Store();
    const UpdateCheck& Update() const { return update_; }

    // Stops the engine, then the update check (off the window thread; the check's socket is
    // closed at once), removes the temporary download folder, then runs done on the window
    // thread.
    void Shutdown(std::function<void()> done);

private:
    bool threadLibStarted_ = false;
    CLumioDownloaderDlg window_;
    std::optional<TaskStore> store_;  // outlives the engine
    TaskEngine engine_;
    std::unique_ptr<TempFolderGuard> tempFolder_;
    UpdateCheck update_;  // stopped before the thread library ends
};

}  // namespace lumio
