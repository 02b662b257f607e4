#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "download/rate_limiter.h"

namespace lumio::test {

// A clock for rate limiters whose sleeps only move its hands: a limit is checked by
// counting the bytes granted against the time that passed on it, never by waiting.
// Safe to share between threads; onSleep (set before use) runs after each sleep moved it.
class FakeRateClock : public RateClock {
public:
    std::chrono::nanoseconds Now() override { return std::chrono::nanoseconds(now_.load()); }

    void Sleep(std::chrono::nanoseconds slice) override {
        int64_t longest = longest_.load();
        while (slice.count() > longest && !longest_.compare_exchange_weak(longest, slice.count())) {
        }
        now_ += slice.count();
        if (onSleep) {
            onSleep(Seconds());
        }
        std::this_thread::yield();
    }

    double Seconds() const { return double(now_.load()) / 1e9; }
    std::chrono::nanoseconds LongestSleep() const { return std::chrono::nanoseconds(longest_); }

    std::function<void(double seconds)> onSleep;

private:
    std::atomic<int64_t> now_{0};
    std::atomic<int64_t> longest_{0};
};

}  // namespace lumio::test
