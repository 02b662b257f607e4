/*
 * Tests the periodic timer's start, stop and self-stop rules, and the line format written to the
 * trace sink.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/periodic_timer.h"
#include "platform/trace.h"

namespace lumio::platform {
namespace {

using namespace std::chrono_literals;

TEST(PeriodicTimer, TicksUntilKilledAndNeverAfter) {
    std::atomic<int> ticks{0};
    PeriodicTimer timer;
    ASSERT_TRUE(timer.Start(10, [&] { ++ticks; }));
    // A second Start on a running timer is refused.
    EXPECT_FALSE(timer.Start(10, [] {}));
    // Waits at most 500 × 5 ms = 2.5 s for three ticks, so a slow machine does not fail the test.
    for (int i = 0; i < 500 && ticks.load() < 3; ++i) {
        std::this_thread::sleep_for(5ms);
    }
    timer.Kill();
    const int afterKill = ticks.load();
    EXPECT_GE(afterKill, 3);
    // 50 ms after Kill the count must not move.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(ticks.load(), afterKill);
}

TEST(PeriodicTimer, KillWaitsForARunningTickAndKillFromTheTickStopsIt) {
    std::atomic<bool> inTick{false};
    std::atomic<bool> tickDone{false};
    PeriodicTimer slow;
    ASSERT_TRUE(slow.Start(1, [&] {
        inTick = true;
        std::this_thread::sleep_for(50ms);
        tickDone = true;
    }));
    // Kill is called only once a tick is running, so its return proves that it waited for that
    // tick.
    while (!inTick.load()) {
        std::this_thread::sleep_for(1ms);
    }
    slow.Kill();
    EXPECT_TRUE(tickDone.load()) << "Kill returned while a tick was still running";

    std::atomic<int> ticks{0};
    uint32_t id = 0;
    std::mutex idMutex;
    {
        std::lock_guard<std::mutex> lock(idMutex);
        // The lock is held across TimeSetEvent so that the tick, which takes idMutex before
        // reading id, cannot read id before it is assigned.
        id = TimeSetEvent(1, [&] {
            ++ticks;
            std::lock_guard<std::mutex> inner(idMutex);
            TimeKillEvent(id);  // from its own tick: must neither deadlock nor tick again
        });
        ASSERT_NE(id, 0u);
    }
    std::this_thread::sleep_for(50ms);
    // The tick may still be releasing idMutex; taking it orders that release before the
    // mutex goes out of scope.
    std::lock_guard<std::mutex> lock(idMutex);
    // The tick killed its own event, so exactly one tick ran; killing the same id again reports
    // false.
    EXPECT_EQ(ticks.load(), 1);
    EXPECT_FALSE(TimeKillEvent(id));
}

TEST(Trace, FormatsClassMethodAndNumberWithCrLf) {
    std::vector<std::string> lines;
    SetTraceSink([&](std::string_view line) { lines.emplace_back(line); });
    Trace("CUnassignedChain", "InsertTail", 1);
    // The empty sink is set back before lines goes out of scope, so no later trace writes into it.
    SetTraceSink({});
    ASSERT_EQ(lines.size(), 1u);
    // The format is class "::" method "-" number, ending in CR LF.
    EXPECT_EQ(lines[0], "CUnassignedChain::InsertTail-1\r\n");
}

}  // namespace
}  // namespace lumio::platform
