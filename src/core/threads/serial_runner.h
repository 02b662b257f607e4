#pragma once

#include <functional>
#include <thread>

#include "core/threads/task_queue.h"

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
    TaskQueue queue_;
    std::thread thread_;
};

}  // namespace lumio
