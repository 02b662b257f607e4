#pragma once

#include <chrono>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>

#include "core/threads/task_queue.h"
#include "ui/main_window_view.h"

namespace lumio {

// The console face of the main window: the calling thread becomes the window thread and runs
// the posted work; what the window shows becomes one live progress line on a terminal.
class ConsoleView : public MainWindowView {
public:
    enum class Outcome { kNone, kSucceeded, kFailed, kStopped };

    // The live line goes to out (a terminal).
    explicit ConsoleView(bool showProgress, std::FILE* out = stderr);

    // Runs posted work on the calling thread until Finish.
    void RunUntilFinished();
    // Ends the current RunUntilFinished (any thread).
    void Finish();
    // After the last RunUntilFinished: later posts are dropped.
    void StopPumping();

    Outcome outcome() const;
    void SetOutcome(Outcome outcome);
    std::string LastError() const;   // the last message box text
    std::string LastStatus() const;  // the last status line

    void Post(std::function<void()> task) override;
    // The console holds nothing on screen for the eye: the task runs without the pause.
    void PostAfterPause(std::chrono::milliseconds pause, std::function<void()> task) override;
    void ShowStatusLine(const std::string& text) override;
    void ShowPane(StatusPane, const std::string&) override {}
    void ShowButtonCaption(const std::string&) override {}
    void EnableButton(bool) override {}
    void ShowTitleLine(const std::string&) override {}
    void ShowQualityLabel(const std::string&) override {}
    void ShowProgress(int percent, const ProgressColors& colors) override;
    void EnableInputs(bool) override {}
    void EnableOpenButton(bool) override {}
    void ShowError(const std::string& text, const std::string& caption) override;
    void SetBusyCursor(bool) override {}
    void OnResult(bool completed) override;
    void OnStopped() override;
    void OnDownloadProgress(const DownloadProgress& progress) override;
    void OnConvertProgress(const ConvertProgress& progress) override;

private:
    void Redraw();
    void EndProgressLine();
    // Leaves the finished download's line on the terminal and starts a fresh one.
    void KeepDownloadLine();

    const bool showProgress_;
    std::FILE* const out_;
    TaskQueue queue_;

    mutable std::mutex mutex_;  // the texts and the outcome
    Outcome outcome_ = Outcome::kNone;
    std::string lastError_;
    std::string status_;

    // Window thread only.
    int percent_ = 0;
    std::string figures_;
    bool lineShown_ = false;
    bool converting_ = false;
    bool downloadShown_ = false;
    DownloadProgress lastDownload_;
};

}  // namespace lumio
