#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

namespace lumio {

// Work that runs one piece after another, in the order it was queued, on the thread that
// calls Run. The one queue behind the console's window thread and the serial runner.
class TaskQueue {
public:
    // Queues task; false when the queue takes no more (the task is dropped).
    bool Post(std::function<void()> task);
    // Runs queued work on the calling thread until End or Close was called and nothing is
    // queued. After End, a later Run runs again.
    void Run();
    // Ends the current (or next) Run once what is queued has run.
    void End();
    // Takes no more work; Run returns once what is queued has run.
    void Close();
    // Takes no more work and drops what is queued.
    void Discard();

private:
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> tasks_;
    bool ended_ = false;
    bool closed_ = false;
};

}  // namespace lumio
