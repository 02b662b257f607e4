#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace lumio {

// One conversion at a time: the transcoder's stop flag and progress counters exist once per
// process, so a second conversion running beside the first would clear, stop or count into
// the other's. Downloads run side by side; their conversions take turns.
class ConversionGate {
public:
    // Waits for the gate; false (without it) once abandon reads true, at once or after a Wake:
    // a task stopped just before its conversion's turn came must not start it after all.
    bool Enter(const std::atomic<bool>& abandon) {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return !taken_ || abandon.load(); });
        if (taken_ || abandon.load()) {
            return false;
        }
        taken_ = true;
        return true;
    }
    // Takes the gate only when it is free; never waits.
    bool TryEnter() {
        std::lock_guard<std::mutex> lock(mutex_);
        if (taken_) {
            return false;
        }
        taken_ = true;
        return true;
    }
    void Leave() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            taken_ = false;
        }
        changed_.notify_all();
    }
    // Lets waiters look at their abandon flags again.
    void Wake() {
        std::lock_guard<std::mutex> lock(mutex_);
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool taken_ = false;
};

}  // namespace lumio
