#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "engine/task_request.h"
#include "engine/task_subscriber.h"
#include "ui/main_window_settings.h"
#include "ui/main_window_view.h"

namespace lumio {

class TaskEngine;

inline constexpr const char* kProductName = "Lumio VedOzuz Uzavuvader";
inline constexpr const char* kVersionNumber = "1.6.0.742";
// How long the window holds its busy state after a download saved as it is was moved into the
// save folder, before it shows the end.
inline constexpr std::chrono::milliseconds kSavedFinishPause{100};

// The main window's behaviour, free of any toolkit: its state, the checks before START, and
// the texts, panes, colours and sounds it turns the engine's facts into. The Qt window and the
// console are views of this one class (MainWindowView).
//
// Threads: everything runs on the view's window thread. The engine's facts arrive there
// through the view's Post; the commands hand the engine complete requests and never wait.
class CLumioDownloaderDlg : public TaskSubscriber {
public:
    explicit CLumioDownloaderDlg(MainWindowView& view,
                                 MainWindowSettings settings = MainWindowSettings());
    ~CLumioDownloaderDlg() override;

    // Subscribes to the engine's facts on the window thread. Before the engine starts.
    void AttachEngine(TaskEngine& engine);
    // Later commands reach no engine. Called before the engine is destroyed.
    void DetachEngine() { engine_ = nullptr; }

    // Loads the options and shows the initial texts.
    void Initialize();

    // Commands.
    void OnStartStop();  // button 1017: START while idle, STOP otherwise
    bool Start();        // false when a START check refused the request
    // Converts a local file with the chosen entry into the save folder; false when a check
    // refused it.
    bool StartConversion(const std::string& file);
    void Stop();
    // Queues the URL box's address beside the form's own task, after START's checks (said in
    // message boxes: the form's lines stay with its task); 0 when a check refused it.
    TaskId AddToQueue();
    void OnUrlEdited();
    // Creates a missing save directory; shows why a path is unusable.
    bool ValidateSaveDirectory(std::string path);
    // The update server names another version (any thread).
    void OnUpdateAvailable();

    // Stops the engine off the window thread, then runs afterServices there too, then done on
    // the window thread.
    void ShutdownServices(std::function<void()> done,
                          std::function<void()> afterServices = nullptr);

    // The engine's facts.
    void OnTaskFact(const TaskFact& fact) override;

    // Fields the face edits and reads. Edits reach the next task, never a running one.
    void SetUrl(const std::string& url) { url_ = url; }
    const std::string& Url() const { return url_; }
    void SetSaveDirectory(const std::string& directory) { settings_.saveDirectory = directory; }
    std::string SaveDirectory() const { return settings_.saveDirectory; }
    void SetOutputFormatIndex(int index) { settings_.outputFormat = index; }
    int OutputFormatIndex() const { return settings_.outputFormat; }
    // The console's stream options: every download takes the stream with this format tag (0:
    // the output format picks), or START only analyses and ends once the streams are reported.
    void ChooseStreamByTag(int tag) { streamTag_ = tag; }
    void ListStreamsOnly(bool only) { listStreamsOnly_ = only; }
    MainWindowSettings& Settings() { return settings_; }
    void SetTempDownloadFolder(const std::string& folder) { tempFolder_ = folder; }
    std::string TempDownloadFolder() const { return tempFolder_; }

    // A download of address with the window's options now, for tasks the form does not follow
    // (several addresses, restored tasks); the address is not checked.
    TaskRequest DownloadRequestFor(const std::string& address) const;

    // The status text a failure leaves, or empty when the text shown before stays.
    static std::string FailureStatusText(const FailedFact& fact);

    // Window state.
    std::string StatusText() const { return statusText_; }
    std::string OutputFile() const { return outputFile_; }
    std::string QualityLabelText() const { return qualityLabelText_; }
    // The full path of the last finished file (empty before the first success).
    std::string FinishedFilePath() const { return finishedFilePath_; }
    // Whether the last finished file was converted, or saved as it was downloaded.
    bool FinishedFileConverted() const { return finishedConverted_; }
    bool IsIdle() const { return idle_.load(); }
    bool IsConverting() const { return converting_.load(); }

private:
    // What the request of a new task carries from the window's fields now.
    TaskRequest NewRequest(TaskKind kind) const;
    void Submit(const TaskRequest& request);
    void OnAnalysed(const AnalysedFact& fact);
    void OnProgress(const ProgressFact& fact);
    void OnDownloaded(const DownloadedFact& fact);
    void OnConversionStarted();
    void OnConverting(const ConvertingFact& fact);
    void OnFinished(const FinishedFact& fact);
    void ShowFinished(const FinishedFact& fact);
    void OnFailed(const FailedFact& fact);
    // After a list-only analysis: the user's pick (or the only stream) is submitted as a task
    // of its own; a cancelled pick ends as a STOP.
    void SubmitPickedStream();
    int streamTag_ = 0;             // a stream picked by its tag for every download (console)
    bool listStreamsOnly_ = false;  // START only lists the streams (console)
    void ShowSuccess(const std::string& path);
    void ShowTaskFailure();
    void ResultSound(bool completed);
    void ResetPanes();
    void FinishStop();
    void ReturnToIdle();  // button START, idle, inputs enabled
    void SetInputsEnabled(bool enable) { view_.EnableInputs(enable); }

    MainWindowView& view_;
    MainWindowSettings settings_;
    TaskEngine* engine_ = nullptr;

    std::string url_;
    std::string tempFolder_;
    std::atomic<bool> idle_{true};
    std::atomic<bool> converting_{false};
    bool stopping_ = false;
    bool finishPending_ = false;  // the task has ended; its end shows after kSavedFinishPause
    bool shuttingDown_ = false;
    int taskFormat_ = 0;  // the running task's entry
    std::string taskSaveDirectory_;
    TaskId currentTask_ = 0;
    TaskRequest pickRequest_;                    // the download a stream pick continues
    std::vector<StreamSummary> offeredStreams_;  // of the last analysis, the designed pick first

    std::string statusText_;
    std::string outputFile_;
    std::string qualityLabelText_ = "[N/A]";
    std::string finishedFilePath_;
    bool finishedConverted_ = false;
};

}  // namespace lumio
