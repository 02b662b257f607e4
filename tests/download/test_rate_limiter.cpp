/*
 * Tests RateLimiter against FakeRateClock, whose time moves only while the limiter sleeps. Elapsed
 * seconds therefore measure the limit alone. Acquire(wanted, stop) waits as needed and returns the
 * bytes granted, or 0 once stop reports true. SetRate may be called during a wait, from inside
 * onSleep, and rate 0 lifts the limit. Return gives bytes back for immediate reuse, and no single
 * sleep exceeds kMaxSlice.
 */
#include "download/rate_limiter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "fake_rate_clock.h"

namespace lumio {
namespace {

using test::FakeRateClock;
using namespace std::chrono_literals;

constexpr uint64_t kKiB = 1024;
constexpr uint64_t kMiB = 1024 * kKiB;

// Takes `wanted` bytes at a time until the clock has passed `until` seconds; the bytes granted.
uint64_t ReadUntil(RateLimiter& limiter, FakeRateClock& clock, uint64_t wanted, double until) {
    // The clock advances only through the limiter's sleeps, so the loop ends once the waits have
    // pushed it past until. The last grant may end slightly after it.
    uint64_t total = 0;
    while (clock.Seconds() < until) {
        total += limiter.Acquire(wanted, {});
    }
    return total;
}

struct AverageCase {
    uint64_t rate;
    uint64_t wanted;
};

class RateLimiterAverage : public testing::TestWithParam<AverageCase> {};

// Cases include wishes larger than a whole second's rate, such as 1 MiB at 64 KiB/s or 16 MiB at
// 100 MiB/s. The average must still hold, and LongestSleep shows each wait is cut into slices.
TEST_P(RateLimiterAverage, TenSecondsStayWithinFivePercentOfTheRate) {
    const AverageCase c = GetParam();
    auto clock = std::make_shared<FakeRateClock>();
    RateLimiter limiter(clock);
    limiter.SetRate(c.rate);
    const uint64_t total = ReadUntil(limiter, *clock, c.wanted, 10.0);
    const double perSecond = double(total) / clock->Seconds();
    EXPECT_NEAR(perSecond, double(c.rate), 0.05 * double(c.rate)) << total << " bytes";
    EXPECT_LE(clock->LongestSleep(), RateLimiter::kMaxSlice);
}

INSTANTIATE_TEST_SUITE_P(Rates, RateLimiterAverage,
                         testing::Values(AverageCase{1000, 4096}, AverageCase{64 * kKiB, 4096},
                                         AverageCase{64 * kKiB, 1 * kMiB},
                                         AverageCase{8 * kMiB, 65536},
                                         AverageCase{100 * kMiB, 4096},
                                         AverageCase{100 * kMiB, 16 * kMiB}));

TEST(RateLimiter, ChangedRateGovernsTheNextSecondsAtOnce) {
    auto clock = std::make_shared<FakeRateClock>();
    RateLimiter limiter(clock);
    limiter.SetRate(1 * kMiB);
    // At 1 MiB/s, 5 s should yield about 5 MiB. The fast rate is measured only from changedAt, so
    // the slow part does not dilute it.
    const uint64_t slow = ReadUntil(limiter, *clock, 65536, 5.0);
    limiter.SetRate(4 * kMiB);
    const double changedAt = clock->Seconds();
    const uint64_t fast = ReadUntil(limiter, *clock, 65536, changedAt + 5.0);
    EXPECT_NEAR(double(slow), 5.0 * kMiB, 0.05 * 5 * kMiB);
    EXPECT_NEAR(double(fast) / (clock->Seconds() - changedAt), 4.0 * kMiB, 0.05 * 4 * kMiB);
}

// A reader already waiting for its share under a slow limit, when the limit is raised or
// lifted (from another thread: here from inside its wait) or its download is stopped.
struct WaitingCase {
    const char* name;
    uint64_t newRate;  // UINT64_MAX: the rate stays and the download stops
    uint64_t granted;
};

class RateLimiterWaiting : public testing::TestWithParam<WaitingCase> {};

TEST_P(RateLimiterWaiting, ReaderLeavesItsWaitWithinOneSlice) {
    const WaitingCase c = GetParam();
    auto clock = std::make_shared<FakeRateClock>();
    RateLimiter limiter(clock);
    // Slice bound: a wait is at most kMaxSlice, so the change made in the first sleep is seen
    // before 0.05 s pass.
    limiter.SetRate(10);  // a 4 KiB read would wait 400 s at this rate
    std::atomic<bool> stopped{false};
    // onSleep runs inside the limiter's first sleep, standing in for another thread acting while
    // the reader waits.
    clock->onSleep = [&](double) {
        if (c.newRate == UINT64_MAX) {
            stopped = true;
        } else {
            limiter.SetRate(c.newRate);
        }
    };
    const uint64_t granted = limiter.Acquire(4096, [&] { return stopped.load(); });
    EXPECT_EQ(granted, c.granted);
    EXPECT_LT(clock->Seconds(), 0.05);
}

INSTANTIATE_TEST_SUITE_P(Changes, RateLimiterWaiting,
                         testing::Values(WaitingCase{"Raised", 8 * kMiB, 4096},
                                         WaitingCase{"Lifted", 0, 4096},
                                         WaitingCase{"Stopped", UINT64_MAX, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// Setting 1 MiB/s and then 0 lifts the limit again, and the clock never moves.
TEST(RateLimiter, WithoutALimitEveryWishIsGrantedWithoutWaiting) {
    auto clock = std::make_shared<FakeRateClock>();
    RateLimiter limiter(clock);
    EXPECT_EQ(limiter.Acquire(16 * kMiB, {}), 16 * kMiB);
    limiter.SetRate(1 * kMiB);
    limiter.SetRate(0);
    EXPECT_EQ(limiter.Acquire(16 * kMiB, {}), 16 * kMiB);
    EXPECT_EQ(clock->Seconds(), 0.0);
}

// Given-back bytes are granted without sleeping, since the clock stays where the first grant left
// it.
TEST(RateLimiter, BytesGivenBackAreGrantedAgainWithoutWaiting) {
    auto clock = std::make_shared<FakeRateClock>();
    RateLimiter limiter(clock);
    limiter.SetRate(1 * kMiB);
    const uint64_t first = limiter.Acquire(65536, {});
    ASSERT_GT(first, 0u);
    const double after = clock->Seconds();
    limiter.Return(first);
    EXPECT_EQ(limiter.Acquire(first, {}), first);
    EXPECT_EQ(clock->Seconds(), after);
}

// Five threads share one limit, so together they get about 4 MiB/s rather than five times that.
TEST(RateLimiter, ReadersOnSeveralThreadsShareOneLimit) {
    auto clock = std::make_shared<FakeRateClock>();
    RateLimiter limiter(clock);
    limiter.SetRate(4 * kMiB);
    std::atomic<uint64_t> total{0};
    std::vector<std::thread> readers;
    for (int i = 0; i < 5; ++i) {
        readers.emplace_back([&] { total += ReadUntil(limiter, *clock, 65536, 10.0); });
    }
    for (auto& reader : readers) {
        reader.join();
    }
    EXPECT_NEAR(double(total) / clock->Seconds(), 4.0 * kMiB, 0.05 * 4 * kMiB);
}

}  // namespace
}  // namespace lumio
