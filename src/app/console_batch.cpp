/*
 * Tracks a batch of tasks for a console run. Add registers each task in a map keyed by its id and
 * counts it as unfinished. OnTaskFact folds each engine fact into that task's record, then redraws
 * a block of live lines on stderr. Permanent output goes through Print, which erases that block
 * first so paths and errors land on clean lines. The view is finished only once FinishWhenDone has
 * been called and the unfinished count has reached zero, whichever of the two comes last.
 */
#include "app/console_batch.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <type_traits>

#include "app/console_figures.h"
#include "ui/main_window.h"

namespace lumio {
namespace {

struct TerminalSize {
    int rows = 24;
    int columns = 80;
};

// Asks the terminal behind stream for its size. When the ioctl fails, as it does when stream is
// not a terminal, or when it reports a zero dimension, the 24 by 80 default of TerminalSize
// stands.
TerminalSize SizeOf(std::FILE* stream) {
    winsize size{};
    if (::ioctl(fileno(stream), TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
        return {size.ws_row, size.ws_col};
    }
    return {};
}

// Cut to width code points, so that a line never wraps into copies of itself.
std::string CutToWidth(const std::string& text, int width) {
    int points = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Only lead bytes, those not of the form 10xxxxxx, are counted, so each code point counts
        // once. The lead byte of code point width+1 cuts the text: with width 3, "abcdé" is cut at
        // i 3 to "abc". Text of width code points or fewer comes back whole.
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && points++ == width) {
            return text.substr(0, i);
        }
    }
    return text;
}

}  // namespace

ConsoleBatch::ConsoleBatch(ConsoleView& view, bool showProgress, std::FILE* out, std::FILE* err)
    : view_(view), showProgress_(showProgress), out_(out), err_(err) {}

// A duplicate id keeps its first address and is counted once, so unfinished_ matches the map's
// entries that have not ended.
void ConsoleBatch::Add(TaskId id, const std::string& address) {
    auto [entry, added] = tasks_.try_emplace(id);
    if (added) {
        entry->second.address = address;
        ++unfinished_;
    }
}

void ConsoleBatch::Refuse(const std::string& address, const std::string& why) {
    failed_ = true;
    std::fprintf(err_, "%s: %s\n", address.c_str(), why.c_str());
}

// Finishes at once only if every added task has already ended; otherwise the End that takes
// unfinished_ to zero does it.
void ConsoleBatch::FinishWhenDone() {
    waitingForEnd_ = true;
    if (unfinished_ == 0) {
        view_.Finish();
    }
}

void ConsoleBatch::OnTaskFact(const TaskFact& fact) {
    const auto found = tasks_.find(fact.task);
    // Facts for unknown ids or for tasks already ended are dropped. End therefore runs at most
    // once per task, and unfinished_ never goes below zero.
    if (found == tasks_.end() || found->second.ended) {
        return;
    }
    Task& task = found->second;
    std::visit(
        [&](const auto& what) {
            using Fact = std::decay_t<decltype(what)>;
            if constexpr (std::is_same_v<Fact, StateFact>) {
                task.state = what.state;
            } else if constexpr (std::is_same_v<Fact, AnalysedFact>) {
                task.title = what.video.title;
            } else if constexpr (std::is_same_v<Fact, ProgressFact>) {
                task.percent = what.percent;
                task.figures = DownloadFigures(what.progress);
            } else if constexpr (std::is_same_v<Fact, ResumedFact>) {
                Print(err_, task.address + ": " + ResumeText(what));
            } else if constexpr (std::is_same_v<Fact, ConvertingFact>) {
                task.percent = what.percent;
                task.figures = "converting";
            } else if constexpr (std::is_same_v<Fact, FinishedFact>) {
                // Finished paths go to out_, one a line. Stopped and paused tasks end below
                // without setting failed_, so they alone do not make the exit code 1.
                Print(out_, what.path);
                End(task);
            } else if constexpr (std::is_same_v<Fact, FailedFact>) {
                PrintFailure(task, what);
                failed_ = true;
                End(task);
            } else if constexpr (std::is_same_v<Fact, StoppedFact> ||
                                 std::is_same_v<Fact, PausedFact>) {
                End(task);
            }
        },
        fact.what);
    // Runs after every fact, including the one that ended the last task; DrawLiveLines then draws
    // nothing because unfinished_ is zero.
    DrawLiveLines();
}

void ConsoleBatch::End(Task& task) {
    task.ended = true;
    if (--unfinished_ == 0 && waitingForEnd_) {
        // Erasing before Finish leaves no live lines under the last printed path or failure.
        EraseLiveLines();
        view_.Finish();
    }
}

void ConsoleBatch::PrintFailure(const Task& task, const FailedFact& failure) {
    std::string text = CLumioDownloaderDlg::FailureStatusText(failure);
    // Only a failed conversion with a non-empty detail gets that detail appended in parentheses.
    if (failure.reason == FailureReason::kConvertFailed && !failure.detail.empty()) {
        text += " (" + failure.detail + ")";
    }
    Print(err_, task.address + ": " + text);
}

void ConsoleBatch::Print(std::FILE* stream, const std::string& text) {
    EraseLiveLines();
    std::fprintf(stream, "%s\n", text.c_str());
    std::fflush(stream);
}

void ConsoleBatch::EraseLiveLines() {
    if (drawn_ == 0) {
        return;
    }
    // Live lines always go to stderr, whatever err_ is. The cursor sits at the end of the last
    // drawn line, so a carriage return, a move up of drawn_ - 1 lines and an erase to the end of
    // the screen clear the whole block; with three lines drawn, that is up 2 and then erase.
    std::FILE* const term = stderr;
    std::fputc('\r', term);
    if (drawn_ > 1) {
        std::fprintf(term, "\033[%dA", drawn_ - 1);
    }
    std::fputs("\033[J", term);
    std::fflush(term);
    drawn_ = 0;
}

void ConsoleBatch::DrawLiveLines() {
    if (!showProgress_ || unfinished_ == 0) {
        return;
    }
    std::FILE* const term = stderr;
    const TerminalSize size = SizeOf(term);
    const std::vector<std::string> lines = LiveLines(size.rows);
    EraseLiveLines();
    // Newlines go between lines, not after the last, so the cursor stays on the last line as
    // EraseLiveLines expects. Each line is cut to columns - 1 code points, which is 79 on an
    // 80-column terminal.
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::fprintf(term, "%s%s", i == 0 ? "" : "\n",
                     CutToWidth(lines[i], size.columns - 1).c_str());
    }
    std::fflush(term);
    drawn_ = int(lines.size());
}

std::vector<std::string> ConsoleBatch::LiveLines(int rows) const {
    std::vector<std::string> lines;
    int running = 0, waiting = 0, done = 0;
    // Ended tasks count as done and queued or paused ones as waiting. Every other state gets a
    // line of its own in the map's id order, such as "  7%  <figures>  <title>", with the address
    // used until an analysis gives a title.
    for (const auto& [id, task] : tasks_) {
        if (task.ended) {
            ++done;
        } else if (task.state == TaskState::kQueued || task.state == TaskState::kPaused) {
            ++waiting;
        } else {
            ++running;
            const std::string& name = task.title.empty() ? task.address : task.title;
            char percent[16];
            std::snprintf(percent, sizeof percent, "%3d%%  ", task.percent);
            lines.push_back(percent + task.figures + "  " + name);
        }
    }
    // Room for the lines and the prompt's line; else one line says it all.
    if (int(lines.size()) > rows - 2) {
        // On a 24-row terminal up to 22 task lines are drawn; a 23rd turns the block into this one
        // summary line.
        lines.assign(1, std::to_string(running) + " running, " + std::to_string(waiting) +
                            " waiting, " + std::to_string(done) + " ended");
    }
    return lines;
}

}  // namespace lumio
