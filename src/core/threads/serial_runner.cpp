/*
 * Feeds tasks to a TaskQueue that its own thread drains. Once Finish has closed the queue, Run
 * executes each task directly on the caller's thread.
 */
#include "core/threads/serial_runner.h"

namespace lumio {

// The thread starts in the constructor and uses queue_, which is declared before thread_ and so is
// already built.
SerialRunner::SerialRunner() : thread_([this] { queue_.Run(); }) {}

SerialRunner::~SerialRunner() {
    Finish();
}

void SerialRunner::Finish() {
    queue_.Close();
    if (thread_.joinable()) {
        thread_.join();
    }
}

void SerialRunner::Run(std::function<void()> task) {
    if (!queue_.Post(task)) {
        task();
    }
}

}  // namespace lumio
