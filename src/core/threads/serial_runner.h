#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace lumio {

// Runs tasks one after another on a thread of its own, in the order they were queued: the
// calls that block (handing a request to a service, STOP, shutdown) go here so that the
// caller's thread keeps answering meanwhile. Finish (and the destructor) runs what is queued,
// then joins.
class SerialRunner {
public:
    SerialRunner();
    ~SerialRunner();
    SerialRunner(const SerialRunner&) = delete;
    SerialRunner& operator=(const SerialRunner&) = delete;

    void Run(std::function<void()> task);
    // Runs everything queued and ends the thread; a task given afterwards runs at once on the
    // caller's thread.
    void Finish();

private:
    void Loop();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> tasks_;
    bool quitting_ = false;
    std::thread thread_;
};

}  // namespace lumio
