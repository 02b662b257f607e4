#include "app/console_view.h"

#include <cstdio>

#include "app/console_figures.h"
#include "app/terminal_line.h"
#include "engine/task_facts.h"

namespace lumio {
ConsoleView::ConsoleView(bool showProgress, std::FILE* out)
    : showProgress_(showProgress), out_(out) {}

void ConsoleView::RunUntilFinished() {
    queue_.Run();
}

void ConsoleView::Finish() {
    queue_.End();
}

void ConsoleView::StopPumping() {
    queue_.Discard();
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
    queue_.Post(std::move(task));
}

void ConsoleView::PostAfterPause(std::chrono::milliseconds, std::function<void()> task) {
    queue_.Post(std::move(task));
}

void ConsoleView::ShowStatusLine(const std::string& text) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        status_ = text;
    }
    Redraw();
}

void ConsoleView::ShowProgress(int percent, const ProgressColors& colors) {
    const bool converting = colors.gradientTop == kConvertingColors.gradientTop;
    if (converting && !converting_) {
        // The finished download keeps its line; the conversion has figures of its own.
        KeepDownloadLine();
    }
    if (!converting && percent == 100 && lastDownload_.contentLength > 0) {
        // The last tick may have come before the last bytes: the line ends on the whole file.
        DownloadProgress whole = lastDownload_;
        whole.downloaded = static_cast<uint64_t>(whole.contentLength);
        whole.remainingSeconds = 0;
        whole.connections = 0;
        figures_ = DownloadFigures(whole);
    }
    const bool downloadTick = !converting && percent > 0 && percent < 100 && downloadShown_;
    converting_ = converting;
    percent_ = percent;
    // A download's percent comes with its figures (OnDownloadProgress): one line, one moment.
    if (!downloadTick) {
        Redraw();
    }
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
    lastDownload_ = p;
    downloadShown_ = true;
    figures_ = DownloadFigures(p);
    percent_ = ProgressPercent(double(p.downloaded), double(p.contentLength));
    Redraw();
}

void ConsoleView::OnConvertProgress(const ConvertProgress& p) {
    // The time still to go, at the pace the conversion kept so far.
    figures_ = "ETA ";
    if (p.done > 0 && p.total >= p.done) {
        const double rest = static_cast<double>(p.total - p.done) / static_cast<double>(p.done);
        figures_ += ClockText(static_cast<uint64_t>(rest * p.elapsedSeconds + 0.5));
    } else {
        figures_ += "--:--:--";
    }
    Redraw();
}

void ConsoleView::Redraw() {
    if (!showProgress_) {
        return;
    }
    char percent[8];
    std::snprintf(percent, sizeof percent, "%3d%%", percent_);
    // Cut to the terminal: a line that wraps would leave a copy of itself at every redraw.
    const std::string line =
        FitToColumns(LastStatus() + " " + percent + "  " + figures_, TerminalColumns(out_));
    std::fprintf(out_, "\r\033[K%s", line.c_str());
    std::fflush(out_);
    lineShown_ = true;
}

void ConsoleView::KeepDownloadLine() {
    if (lineShown_ && downloadShown_) {
        std::fputc('\n', out_);
        lineShown_ = false;
    }
    figures_.clear();
}

// The final text follows on a clean line: nothing of the live line may trail it.
void ConsoleView::EndProgressLine() {
    if (lineShown_) {
        std::fputs("\r\033[K", out_);
        std::fflush(out_);
        lineShown_ = false;
    }
}

}  // namespace lumio
