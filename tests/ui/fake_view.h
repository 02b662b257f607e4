#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "ui/main_window_view.h"

namespace lumio::test {

// A window face for tests: posted work waits until Pump (the test thread plays the window
// thread), and everything shown is recorded.
class FakeView : public MainWindowView {
public:
    void Post(std::function<void()> task) override {
        std::lock_guard<std::mutex> lock(mutex_);
        posted_.push_back(std::move(task));
    }
    // Work posted after a pause waits until ElapsePauses; the pauses asked for are kept.
    void PostAfterPause(std::chrono::milliseconds pause, std::function<void()> task) override {
        std::lock_guard<std::mutex> lock(mutex_);
        pauses.push_back(pause);
        afterPause_.push_back(std::move(task));
    }
    // Runs the posted work, then as if every pause had passed the work posted after one, then
    // whatever that posted.
    void ElapsePauses() {
        Pump();
        std::deque<std::function<void()>> due;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            due.swap(afterPause_);
        }
        for (auto& task : due) {
            task();
        }
        Pump();
    }
    // Runs posted work, including work posted meanwhile.
    void Pump() {
        for (;;) {
            std::function<void()> task;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                if (posted_.empty()) {
                    return;
                }
                task = std::move(posted_.front());
                posted_.pop_front();
            }
            task();
        }
    }

    void ShowStatusLine(const std::string& text) override { statusLines.push_back(text); }
    void ShowPane(StatusPane pane, const std::string& text) override { panes[pane] = text; }
    void ShowButtonCaption(const std::string& caption) override { button = caption; }
    void EnableButton(bool enable) override { buttonEnabled = enable; }
    void ShowTitleLine(const std::string& text) override { title = text; }
    void ShowQualityLabel(const std::string& text) override { quality = text; }
    void ShowProgress(int value, const ProgressColors&) override { percent = value; }
    void EnableInputs(bool enable) override { inputsEnabled = enable; }
    void EnableOpenButton(bool enable) override { openEnabled = enable; }
    void ShowError(const std::string& text, const std::string& caption) override {
        errors.push_back(caption + ": " + text);
    }
    void SetBusyCursor(bool) override {}
    void OnResult(bool completed) override { results.push_back(completed); }
    void OnStopped() override { ++stops; }

    std::string StatusLine() const { return statusLines.empty() ? "" : statusLines.back(); }

    std::vector<std::chrono::milliseconds> pauses;
    std::vector<std::string> statusLines;
    std::map<StatusPane, std::string> panes;
    std::string button;
    bool buttonEnabled = true;
    std::string title;
    std::string quality;
    int percent = -1;
    bool inputsEnabled = true;
    bool openEnabled = false;
    std::vector<std::string> errors;
    std::vector<bool> results;
    int stops = 0;

private:
    std::mutex mutex_;
    std::deque<std::function<void()>> posted_;
    std::deque<std::function<void()>> afterPause_;
};

}  // namespace lumio::test
