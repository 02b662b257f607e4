#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace lumio::platform {

// A counting semaphore with a maximum, like the Win32 one: Release beyond the maximum fails
// and changes nothing. Timed waits run on the steady clock.
class CountingSemaphore {
public:
    CountingSemaphore(long initialCount, long maximumCount);
    CountingSemaphore(const CountingSemaphore&) = delete;
    CountingSemaphore& operator=(const CountingSemaphore&) = delete;

    void Wait();
    // Returns false when the count stayed zero for timeoutMs milliseconds (0: a mere test).
    bool Wait(uint32_t timeoutMs);
    bool Release();

private:
    std::mutex mutex_;
    std::condition_variable available_;
    long count_;
    const long maximum_;
};

}  // namespace lumio::platform
