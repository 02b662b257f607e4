#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "core/threadlib.h"
#include "core/window_notify.h"
#include "ui/main_window_settings.h"
#include "ui/main_window_view.h"
#include "ui/serial_runner.h"

namespace lumio {

class CDownloadService;
class CConvertService;

// Download defaults copied into every request (fixed at start-up).
struct DownloadDefaults {
    int32_t maxConnections = 5;
    int32_t maxRetries = 5;
    int32_t retryForever = 0;
};

inline constexpr const char* kProductName = "Lumio VedOzuz Uzavuvader";
inline constexpr const char* kVersionNumber = "1.6.0.742";

// The main window's behaviour, free of any toolkit: its state, START and STOP, the handlers of
// the services' messages and the paths the services call. The Qt window and the console are
// views of this one class (MainWindowView).
//
// Threads: the handlers and the commands run on the view's window thread. The services call
// the WindowNotify methods from their own threads; those change state under a lock and hand
// every visible change to the window thread. The window thread never blocks on a service: the
// calls that wait (submitting a request, STOP, shutdown) run on a helper thread, so a service
// thread that sends a message to the window always finds it answering.
class CLumioDownloaderDlg : public WindowNotify {
public:
    explicit CLumioDownloaderDlg(MainWindowView& view,
                                 MainWindowSettings settings = MainWindowSettings());
    ~CLumioDownloaderDlg() override;

    void AttachServices(CDownloadService& download, CConvertService& convert);
    // Runs the STOPs, requests and shutdown still queued for the services, then forgets the
    // services; later commands reach none. Called before the services are destroyed.
    void DetachServices();
    void SetDownloadDefaults(const DownloadDefaults& defaults) { defaults_ = defaults; }

    // Loads the options and shows the initial texts. Window thread.
    void Initialize();

    // Commands (window thread).
    void OnStartStop();  // button 1017: START while idle, STOP otherwise
    bool Start();        // false when a START check refused the request
    void Stop();
    void OnUrlEdited();
    // Creates a missing save directory; shows why a path is unusable. Window thread.
    bool ValidateSaveDirectory(std::string path);

    // Runs the shutdown of the services off the window thread, then afterServices there too,
    // then done on the window thread.
    void ShutdownServices(std::function<void()> done,
                          std::function<void()> afterServices = nullptr);

    // Window messages, on the window thread.
    void HandleMessage(uint32_t message, uint32_t wParam);

    // Fields the face edits and reads.
    void SetUrl(const std::string& url) { url_ = url; }
    const std::string& Url() const { return url_; }
    void SetSaveDirectory(const std::string& directory) { settings_.saveDirectory = directory; }
    std::string SaveDirectory() const;
    void SetOutputFormatIndex(int index) { settings_.outputFormat = index; }
    MainWindowSettings& Settings() { return settings_; }
    std::string QualityLabelText() const;
    // The full path of the last finished file (empty before the first success).
    std::string FinishedFilePath() const;

    // WindowNotify
    void PostMessage(uint32_t message, uint32_t wParam = 0) override;
    void SendMessage(uint32_t message, uint32_t wParam = 0) override;
    void PostDownloadProgress(const DownloadProgress& progress) override;
    void PostConvertProgress(const ConvertProgress& progress) override;
    void OnDownloadFinished(const std::string& tempFilePath,
                            const std::string& outputPath) override;
    void OnDownloadFailed(int code) override;
    void ShowVideoInfo(const std::string& title, int level) override;
    void ShowVideoInfo(const std::string& title, QualityClass qualityClass) override;
    int OutputFormatIndex() const override { return settings_.outputFormat; }
    void SetOutputFile(const std::string& path) override;
    std::string TempDownloadFolder() const override { return tempFolder_; }

    // Window state.
    void SetStatusText(const std::string& text);
    std::string StatusText() const;
    std::string OutputFile() const;
    void SetStatusLine(const std::string& text);
    void SetPaneText(StatusPane pane, const std::string& text);
    void SetButtonCaption(const std::string& caption);  // START/STOP button
    void SetIdle(bool idle) { idle_ = idle; }
    bool IsIdle() const { return idle_.load(); }
    void SetConverting(bool converting) { converting_ = converting; }
    bool IsConverting() const { return converting_.load(); }
    void EnableOpenButton(bool enable);
    void SetInputsEnabled(bool enable);
    void SetTempDownloadFolder(const std::string& folder) { tempFolder_ = folder; }

private:
    void OnDownloadProgressMessage();
    void OnConvertProgressMessage();
    void OnTaskSucceeded();
    void OnVideoInfo();
    void ResetPanes();
    void FinishStop();
    void ReturnToIdle();  // button START, idle, inputs enabled (window thread)
    void ShowTaskFailure();
    void ApplyQuality(int row, const std::string& title, bool withQualityName);

    MainWindowView& view_;
    MainWindowSettings settings_;
    DownloadDefaults defaults_;
    CDownloadService* download_ = nullptr;
    CConvertService* convert_ = nullptr;
    SerialRunner blockingCalls_;

    std::string url_;
    std::string tempFolder_;
    std::atomic<bool> idle_{true};
    std::atomic<bool> converting_{false};

    mutable std::mutex stateMutex_;  // the texts below, written from service threads
    std::string statusText_;
    std::string outputFile_;
    std::string qualityLabelText_ = "[N/A]";
    std::string finishedFilePath_;

    ThreadLib::Semaphore downloadProgressLock_;
    DownloadProgress downloadProgress_;
    ThreadLib::Semaphore convertProgressLock_;
    ConvertProgress convertProgress_;
};

}  // namespace lumio
