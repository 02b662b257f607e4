/*
 * Measures each thread's own CPU time with CLOCK_THREAD_CPUTIME_ID and adds every interval to the
 * kind of work that was active. Charge scopes save and restore the previous kind, so nested work
 * is split between its parts rather than counted twice.
 */
#include "convert/stage_clock.h"

#include <ctime>

namespace lumio {

namespace {

int64_t ThreadCpuNanoseconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

}  // namespace

StageClock::StageClock(StageTimes& times) : times_(times) {}

// The interval that is closing goes only to a kind that was active; a new interval then starts at
// now.
void StageClock::Switch(StageKind kind, bool active) {
    const int64_t now = ThreadCpuNanoseconds();
    if (active_) {
        times_.nanoseconds[static_cast<std::size_t>(current_)] += now - mark_;
    }
    mark_ = now;
    current_ = kind;
    active_ = active;
}

// A null clock (a run that is not timed) costs one test per scope.
StageClock::Charge::Charge(StageClock* clock, StageKind kind) : clock_(clock) {
    if (clock_ == nullptr) {
        return;
    }
    previous_ = clock_->current_;
    hadKind_ = clock_->active_;
    clock_->Switch(kind, true);
}

StageClock::Charge::~Charge() {
    if (clock_ != nullptr) {
        clock_->Switch(previous_, hadKind_);
    }
}

}  // namespace lumio
