#include "app/console_view.h"

#include <cinttypes>
#include <cstdio>
#include <future>

namespace lumio {
namespace {

std::string Size(double bytes) {
    static const char* const kUnits[] = {"B", "KiB", "MiB", "GiB", "TiB"};
    int unit = 0;
    while (bytes >= 1024.0 && unit < 4) {
        bytes /= 1024.0;
        ++unit;
    }
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, unit == 0 ? "%.0f %s" : "%.1f %s", bytes, kUnits[unit]);
    return buffer;
}

std::string Clock(uint64_t seconds) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%02" PRIu64 ":%02" PRIu64 ":%02" PRIu64, seconds / 3600,
                  seconds / 60 % 60, seconds % 60);
    return buffer;
}

}  // namespace

ConsoleView::ConsoleView(bool showProgress)
    : showProgress_(showProgress), windowThread_(std::this_thread::get_id()) {}

void ConsoleView::RunUntilFinished() {
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait(lock, [this] { return finished_ || !tasks_.empty(); });
            if (tasks_.empty()) {
                finished_ = false;
                return;
            }
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        task();
    }
}

void ConsoleView::Finish() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        finished_ = true;
    }
    wake_.notify_all();
}

void ConsoleView::StopPumping() {
    std::lock_guard<std::mutex> lock(mutex_);
    pumping_ = false;
    tasks_.clear();
}

ConsoleView::Outcome ConsoleView::outcome() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return outcome_;
}

void ConsoleView::SetOutcome(Outcome outcome) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (outcome_ == Outcome::kNone) {
        outcome_ = outcome;
    }
}

std::string ConsoleView::LastError() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lastError_;
}

std::string ConsoleView::LastStatus() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return status_;
}

void ConsoleView::Post(std::function<void()> task) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!pumping_) {
            return;
        }
        tasks_.push_back(std::move(task));
    }
    wake_.notify_all();
}

void ConsoleView::Send(std::function<void()> task) {
    std::future<void> ran;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // On the window thread itself, or with no window thread left to ask, it runs here.
        if (std::this_thread::get_id() != windowThread_ && pumping_) {
            auto done = std::make_shared<std::promise<void>>();
            ran = done->get_future();
            tasks_.push_back([task, done] {
                task();
                done->set_value();
            });
        }
    }
    if (!ran.valid()) {
        task();
        return;
    }
    wake_.notify_all();
    ran.wait();  // also ends when StopPumping drops the task
}

void ConsoleView::ShowStatusLine(const std::string& text) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        status_ = text;
    }
    Redraw();
}

void ConsoleView::ShowProgress(int percent, const ProgressColors&) {
    percent_ = percent;
    Redraw();
}

void ConsoleView::ShowError(const std::string& text, const std::string&) {
    std::lock_guard<std::mutex> lock(mutex_);
    lastError_ = text;
}

void ConsoleView::OnResult(bool completed) {
    SetOutcome(completed ? Outcome::kSucceeded : Outcome::kFailed);
    EndProgressLine();
    Finish();
}

void ConsoleView::OnStopped() {
    SetOutcome(Outcome::kStopped);
    EndProgressLine();
    Finish();
}

void ConsoleView::OnDownloadProgress(const DownloadProgress& p) {
    std::string figures = Size(static_cast<double>(p.downloaded));
    if (p.contentLength > 0) {
        figures += " / " + Size(static_cast<double>(p.contentLength));
    }
    figures += "  " + Size(static_cast<double>(p.averageSpeed)) + "/s";
    if (p.contentLength > 0) {
        figures += "  ETA " + Clock(p.remainingSeconds);
    }
    figures_ = figures;
    Redraw();
}

void ConsoleView::OnConvertProgress(const ConvertProgress& p) {
    figures_ = "elapsed " + Clock(p.elapsedSeconds);
    Redraw();
}

void ConsoleView::Redraw() {
    if (!showProgress_) {
        return;
    }
    const std::string status = LastStatus();
    std::fprintf(stderr, "\r\033[K%s %3d%%  %s", status.c_str(), percent_, figures_.c_str());
    std::fflush(stderr);
    lineShown_ = true;
}

void ConsoleView::EndProgressLine() {
    if (lineShown_) {
        std::fputc('\n', stderr);
        lineShown_ = false;
    }
}

}  // namespace lumio
