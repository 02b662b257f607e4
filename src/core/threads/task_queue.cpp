/*
 * A mutex-guarded deque of tasks, with a condition variable that wakes Run whenever work is posted
 * or End, Close or Discard is called.
 */
#include "core/threads/task_queue.h"

namespace lumio {

bool TaskQueue::Post(std::function<void()> task) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (closed_) {
            return false;
        }
        tasks_.push_back(std::move(task));
    }
    wake_.notify_all();
    return true;
}

void TaskQueue::Run() {
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait(lock, [this] { return ended_ || closed_ || !tasks_.empty(); });
            // Run returns only when nothing is queued, so End and Close let pending work finish.
            // Clearing ended_ lets a later Run wait again.
            if (tasks_.empty()) {
                ended_ = false;
                return;
            }
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        // The task runs outside the lock, so it may Post further work.
        task();
    }
}

void TaskQueue::End() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ended_ = true;
    }
    wake_.notify_all();
}

void TaskQueue::Close() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        closed_ = true;
    }
    wake_.notify_all();
}

void TaskQueue::Discard() {
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        closed_ = true;
        // The dropped tasks are destroyed when the function returns, after the lock has been
        // released.
        dropped.swap(tasks_);
    }
    wake_.notify_all();
}

}  // namespace lumio
