#include "core/threads/serial_runner.h"

namespace lumio {

SerialRunner::SerialRunner() : thread_([this] { Loop(); }) {}

SerialRunner::~SerialRunner() {
    Finish();
}

void SerialRunner::Finish() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        quitting_ = true;
    }
    wake_.notify_one();
    if (thread_.joinable()) {
        thread_.join();
    }
}

void SerialRunner::Run(std::function<void()> task) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!quitting_) {
            tasks_.push_back(std::move(task));
            wake_.notify_one();
            return;
        }
    }
    task();
}

void SerialRunner::Loop() {
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait(lock, [this] { return quitting_ || !tasks_.empty(); });
            if (tasks_.empty()) {
                return;
            }
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        task();
    }
}

}  // namespace lumio
