#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace lumio::platform {

// A periodic timer on its own thread, standing in for the multimedia timer: ticks are
// drift-free on the steady clock (a late tick does not shift the ones after it; ticks missed
// while a slow callback ran are skipped, not bunched).
class PeriodicTimer {
public:
    PeriodicTimer() = default;
    ~PeriodicTimer();
    PeriodicTimer(const PeriodicTimer&) = delete;
    PeriodicTimer& operator=(const PeriodicTimer&) = delete;

    // Starts ticking every periodMs; false when already running or the thread cannot start.
    bool Start(uint32_t periodMs, std::function<void()> tick);

    // Stops the timer. Called from another thread it waits for a running tick to finish, so
    // no tick runs after it returns: never call it while holding a lock the tick takes.
    // Called from inside the tick it only stops further ticks.
    void Kill();

    bool IsRunning() const { return state_ != nullptr; }

    struct State;  // shared with the timer thread, which may outlive a Kill from a tick

private:
    std::shared_ptr<State> state_;
};

// The id-based form of the same timer (timeSetEvent / timeKillEvent). Ids are never 0.
uint32_t TimeSetEvent(uint32_t periodMs, std::function<void()> tick);
bool TimeKillEvent(uint32_t timerId);

}  // namespace lumio::platform
