#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace lumio {

// The time a rate limiter runs on. Tests give one whose sleeps only move its hands, so a
// limit can be checked by counting bytes without waiting for the seconds it spans.
class RateClock {
public:
    virtual ~RateClock() = default;
    virtual std::chrono::nanoseconds Now() = 0;
    // Lets up to `slice` pass; called without any lock of the limiter held.
    virtual void Sleep(std::chrono::nanoseconds slice) = 0;
};

// A token bucket in bytes per second, shared by every connection of every download it is
// handed to. Tokens flow in at the rate; a reader takes them before each read and reads no
// more than it was granted. The bucket holds at most a tenth of a second's worth and starts
// empty, so a long run's average stays at the rate. A rate of 0 means no limit.
class RateLimiter {
public:
    using StopPredicate = std::function<bool()>;

    // Null clock: the steady clock and real sleeps.
    explicit RateLimiter(std::shared_ptr<RateClock> clock = nullptr);
    RateLimiter(const RateLimiter&) = delete;
    RateLimiter& operator=(const RateLimiter&) = delete;

    // Applies at once, also to readers already waiting (they look again every slice).
    void SetRate(uint64_t bytesPerSecond);
    uint64_t Rate() const { return rate_.load(std::memory_order_relaxed); }

    // Grants between 1 and `wanted` bytes, waiting for them in slices of at most kMaxSlice;
    // 0 when `stopped` answers true first (it is asked before every slice) or wanted is 0.
    // Without a limit it grants `wanted` at once.
    uint64_t Acquire(uint64_t wanted, const StopPredicate& stopped);
    // Gives back granted bytes that were not read (a short read, a broken connection).
    void Return(uint64_t unused);

    static constexpr std::chrono::milliseconds kMaxSlice{10};

private:
    // Tokens earned since the last refill, under mutex_.
    void RefillLocked(std::chrono::nanoseconds now);
    double CapacityLocked() const;
    // Bytes a waiter waits for before it takes its share: a fiftieth of a second's worth,
    // so a slow limit is not met in thousands of tiny reads and a fast one stays smooth.
    double GrainLocked() const;

    std::shared_ptr<RateClock> clock_;
    std::atomic<uint64_t> rate_{0};
    std::mutex mutex_;
    double tokens_ = 0;
    uint64_t refillRate_ = 0;  // the rate tokens_ was last filled at
    std::chrono::nanoseconds last_{0};
};

}  // namespace lumio
