/*
 * Implements a shared byte-rate limit as a token bucket under one mutex, with an atomic copy of
 * the rate so readers skip the lock when there is no limit; waiting readers sleep outside the
 * lock, in bounded slices.
 */
#include "download/rate_limiter.h"

#include <algorithm>
#include <thread>

namespace lumio {

namespace {

using std::chrono::nanoseconds;

constexpr double kNanosPerSecond = 1e9;
constexpr double kMaxGrain = 64 * 1024;
constexpr std::chrono::milliseconds kMinSlice{1};

class SteadyRateClock : public RateClock {
public:
    nanoseconds Now() override {
        return std::chrono::duration_cast<nanoseconds>(
            std::chrono::steady_clock::now().time_since_epoch());
    }
    void Sleep(nanoseconds slice) override { std::this_thread::sleep_for(slice); }
};

}  // namespace

RateLimiter::RateLimiter(std::shared_ptr<RateClock> clock)
    : clock_(clock ? std::move(clock) : std::make_shared<SteadyRateClock>()) {}

void RateLimiter::RefillLocked(nanoseconds now) {
    if (now > last_) {
        // At 1,000,000 bytes per second, 5 ms since the last refill adds 5000 tokens; a clock that
        // did not move on adds none.
        tokens_ += double(refillRate_) * double((now - last_).count()) / kNanosPerSecond;
        tokens_ = std::min(tokens_, CapacityLocked());
    }
    last_ = now;
}

double RateLimiter::CapacityLocked() const {
    // At 100 bytes per second the grain is 2 and the capacity 10; at 10,000,000 the grain is
    // capped at 65536 and the capacity is 1,000,000.
    return std::max(double(refillRate_) / 10, GrainLocked());
}

double RateLimiter::GrainLocked() const {
    return std::clamp(double(refillRate_) / 50, 1.0, kMaxGrain);
}

void RateLimiter::SetRate(uint64_t bytesPerSecond) {
    std::lock_guard<std::mutex> guard(mutex_);
    const nanoseconds now = clock_->Now();
    if (refillRate_ == 0) {
        // A limit that starts now starts with an empty bucket: no burst beyond the rate.
        tokens_ = 0;
        last_ = now;
    } else {
        RefillLocked(now);  // what was earned at the old rate stays earned
    }
    refillRate_ = bytesPerSecond;
    tokens_ = std::min(tokens_, CapacityLocked());
    rate_.store(bytesPerSecond, std::memory_order_relaxed);
}

uint64_t RateLimiter::Acquire(uint64_t wanted, const StopPredicate& stopped) {
    if (wanted == 0) {
        return 0;
    }
    for (;;) {
        if (rate_.load(std::memory_order_relaxed) == 0) {
            return wanted;
        }
        if (stopped && stopped()) {
            return 0;
        }
        nanoseconds wait{0};
        {
            std::lock_guard<std::mutex> guard(mutex_);
            // Checked again under the lock, since SetRate may have lifted the limit in the
            // meantime.
            if (refillRate_ == 0) {
                return wanted;
            }
            RefillLocked(clock_->Now());
            // Waits for a whole grain unless less is wanted; as the grain is at least 1, any grant
            // is at least one byte.
            const double needed = std::min(double(wanted), GrainLocked());
            if (tokens_ >= needed) {
                const uint64_t granted = std::min(wanted, uint64_t(tokens_));
                tokens_ -= double(granted);
                return granted;
            }
            const double seconds = (needed - tokens_) / double(refillRate_);
            // The extra nanosecond keeps truncation from waking the reader just short of the
            // tokens it needs.
            wait = nanoseconds(int64_t(seconds * kNanosPerSecond) + 1);
        }
        // At 50,000 bytes per second with 200 tokens and 4096 wanted, 800 more are needed: 16 ms,
        // clamped to 10 ms so rate changes and stops are seen.
        clock_->Sleep(std::clamp<nanoseconds>(wait, kMinSlice, kMaxSlice));
    }
}

void RateLimiter::Return(uint64_t unused) {
    if (unused == 0) {
        return;
    }
    std::lock_guard<std::mutex> guard(mutex_);
    if (refillRate_ != 0) {
        // Bytes beyond the capacity are lost, not saved up.
        tokens_ = std::min(tokens_ + double(unused), CapacityLocked());
    }
}

}  // namespace lumio
