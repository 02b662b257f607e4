#pragma once

#include <functional>
#include <memory>

#include "convert/convert_service.h"
#include "download/download_service.h"
#include "ui/main_window.h"
#include "ui/temp_folder_guard.h"
#include "ui/update_check.h"

namespace lumio {

// The process lifecycle shared by both faces: the thread library, the two services and the
// window logic, started in order and stopped in order.
class LumioApplication {
public:
    explicit LumioApplication(MainWindowView& view,
                              MainWindowSettings settings = MainWindowSettings());
    ~LumioApplication();
    LumioApplication(const LumioApplication&) = delete;
    LumioApplication& operator=(const LumioApplication&) = delete;

    // Starts the services and initialises the window (options loaded, texts shown).
    void Startup();
    // The window program's once-per-start update check, when the build has it and the
    // "Auto Check Update" option is on. The console program never asks.
    void StartUpdateCheck();
    CLumioDownloaderDlg& Window() { return window_; }
    const CConvertService& ConvertService() const { return convert_; }
    const UpdateCheck& Update() const { return update_; }

    // Stops the download service, then the convert service, then the update check (off the
    // window thread; the check's socket is closed at once), removes the temporary download
    // folder, then runs done on the window thread.
    void Shutdown(std::function<void()> done);

private:
    bool threadLibStarted_ = false;
    CLumioDownloaderDlg window_;
    CDownloadService download_;
    CConvertService convert_;
    std::unique_ptr<TempFolderGuard> tempFolder_;
    UpdateCheck update_;  // stopped before the thread library ends
};

}  // namespace lumio
