#pragma once

#include "core/threadlib.h"

namespace lumio {

// Holds a ThreadLib::Semaphore made as a lock (0, 1 and released once) for one scope.
class SemaphoreLock {
public:
    explicit SemaphoreLock(ThreadLib::Semaphore& semaphore) : semaphore_(semaphore) {
        semaphore_.Wait();
    }
    ~SemaphoreLock() { semaphore_.Release(); }
    SemaphoreLock(const SemaphoreLock&) = delete;
    SemaphoreLock& operator=(const SemaphoreLock&) = delete;

private:
    ThreadLib::Semaphore& semaphore_;
};

}  // namespace lumio
