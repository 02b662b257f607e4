/*
 * Runs each timer's tick on its own std::thread, which sleeps on a condition variable until the
 * next deadline or a stop request. The State is shared between the PeriodicTimer and its thread,
 * so a Kill from inside a tick can detach the thread without freeing what the thread still reads.
 * TimeSetEvent and TimeKillEvent keep started timers in a mutex-guarded map under nonzero ids. A
 * timer is taken out of the map before it is stopped.
 */
#include "platform/periodic_timer.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

namespace lumio::platform {

struct PeriodicTimer::State {
    std::mutex mutex;
    std::condition_variable wake;
    bool stop = false;
    std::thread thread;
};

namespace {

void RunTicks(std::shared_ptr<PeriodicTimer::State> state, std::chrono::milliseconds period,
              std::function<void()> tick) {
    using Clock = std::chrono::steady_clock;
    auto next = Clock::now() + period;
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(state->mutex);
            // The predicate makes wait_until return true only once stop is set; a timeout gives
            // false and the tick runs. The lock is released before the tick, so Kill can set stop
            // while a tick runs.
            if (state->wake.wait_until(lock, next, [&] { return state->stop; })) {
                return;
            }
        }
        tick();
        next += period;
        const auto now = Clock::now();
        if (next <= now) {
            // With a 10 ms period, next at 100 and now at 135 after a slow tick: (35/10 + 1) * 10
            // = 40, so next becomes 140 and the missed ticks are skipped.
            next += ((now - next) / period + 1) * period;
        }
    }
}

}  // namespace

PeriodicTimer::~PeriodicTimer() {
    Kill();
}

bool PeriodicTimer::Start(uint32_t periodMs, std::function<void()> tick) {
    if (state_) {
        return false;
    }
    auto state = std::make_shared<State>();
    try {
        state->thread = std::thread(
            RunTicks, state, std::chrono::milliseconds(periodMs ? periodMs : 1), std::move(tick));
    } catch (const std::system_error&) {
        return false;
    }
    // state_ is set only after the thread started, so IsRunning stays false when Start fails.
    state_ = std::move(state);
    return true;
}

void PeriodicTimer::Kill() {
    // Moving state_ out first makes a second Kill, or the destructor after a Kill, return at once.
    std::shared_ptr<State> state = std::move(state_);
    if (!state) {
        return;
    }
    {
        std::lock_guard<std::mutex> lock(state->mutex);
        state->stop = true;
    }
    state->wake.notify_all();
    // A thread cannot join itself; the detached thread returns at its next wait, because stop is
    // already set.
    if (state->thread.get_id() == std::this_thread::get_id()) {
        state->thread.detach();  // the thread holds its own reference to the state
    } else {
        state->thread.join();
    }
}

namespace {

std::mutex& TimersMutex() {
    static std::mutex m;
    return m;
}

std::map<uint32_t, std::unique_ptr<PeriodicTimer>>& Timers() {
    static std::map<uint32_t, std::unique_ptr<PeriodicTimer>> timers;
    return timers;
}

}  // namespace

uint32_t TimeSetEvent(uint32_t periodMs, std::function<void()> tick) {
    static uint32_t lastId = 0;
    auto timer = std::make_unique<PeriodicTimer>();
    // The timer starts before the table lock is taken, so a first tick may run before the id is
    // returned.
    if (!timer->Start(periodMs, std::move(tick))) {
        return 0;
    }
    std::lock_guard<std::mutex> lock(TimersMutex());
    uint32_t id = ++lastId;
    // After lastId wraps around, 0 is skipped, so 0 stays the value that means failure.
    if (id == 0) {
        id = ++lastId;
    }
    Timers()[id] = std::move(timer);
    return id;
}

bool TimeKillEvent(uint32_t timerId) {
    std::unique_ptr<PeriodicTimer> timer;
    {
        std::lock_guard<std::mutex> lock(TimersMutex());
        auto it = Timers().find(timerId);
        if (it == Timers().end()) {
            return false;
        }
        timer = std::move(it->second);
        Timers().erase(it);
    }
    timer->Kill();  // outside the table lock: a tick may be setting or killing another timer
    return true;
}

}  // namespace lumio::platform
