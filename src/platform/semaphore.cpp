#include "platform/semaphore.h"

#include <chrono>

namespace lumio::platform {

CountingSemaphore::CountingSemaphore(long initialCount, long maximumCount)
    : count_(initialCount), maximum_(maximumCount) {}

void CountingSemaphore::Wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    available_.wait(lock, [this] { return count_ > 0; });
    --count_;
}

bool CountingSemaphore::Wait(uint32_t timeoutMs) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!available_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                             [this] { return count_ > 0; })) {
        return false;
    }
    --count_;
    return true;
}

bool CountingSemaphore::Release() {
    // Notify under the lock: the woken waiter may destroy the semaphore as soon as it returns.
    std::lock_guard<std::mutex> lock(mutex_);
    if (count_ >= maximum_) {
        return false;
    }
    ++count_;
    available_.notify_one();
    return true;
}

}  // namespace lumio::platform
