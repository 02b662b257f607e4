#pragma once

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "app/console_view.h"
#include "engine/task_subscriber.h"

namespace lumio {

// Several downloads of one lumio-cli run, as a console user expects to see them: a live line
// per running task, or one summary line when they do not fit the terminal; each finished
// file's path on stdout; each failure on stderr after its address.
//
// Threads: everything runs on the view's thread (facts come through its Post); Add and Refuse
// before the view starts pumping.
class ConsoleBatch : public TaskSubscriber {
public:
    ConsoleBatch(ConsoleView& view, bool showProgress, std::FILE* out = stdout,
                 std::FILE* err = stderr);

    void Add(TaskId id, const std::string& address);
    // An address refused before it became a task.
    void Refuse(const std::string& address, const std::string& why);
    // Ends the view's pumping once every task has ended (at once when there is none).
    void FinishWhenDone();

    void OnTaskFact(const TaskFact& fact) override;

    // 0 when every task finished, else 1.
    int ExitCode() const { return failed_ || unfinished_ > 0 ? 1 : 0; }

private:
    struct Task {
        std::string address;
        std::string title;
        TaskState state = TaskState::kQueued;
        int percent = 0;
        std::string figures;
        bool ended = false;
    };

    void End(Task& task);
    void PrintFailure(const Task& task, const FailedFact& failure);
    // Prints text on stream on a clean line, the live lines drawn again under it.
    void Print(std::FILE* stream, const std::string& text);
    void EraseLiveLines();
    void DrawLiveLines();
    std::vector<std::string> LiveLines(int rows) const;

    ConsoleView& view_;
    const bool showProgress_;
    std::FILE* const out_;
    std::FILE* const err_;
    std::map<TaskId, Task> tasks_;
    int unfinished_ = 0;
    bool failed_ = false;
    bool waitingForEnd_ = false;
    int drawn_ = 0;  // live lines on the terminal now
};

}  // namespace lumio
