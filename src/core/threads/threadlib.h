#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace lumio::platform {
class CountingSemaphore;
}

// Every worker thread of the program is created, named, started and, as a last resort, killed
// through this library; callers keep only the integer thread id.
namespace lumio::ThreadLib {

// The program's lock and one-shot signal. Made with (0, 1) it starts taken: Release once
// after construction to use it as a lock, or leave it taken to use it as a signal. A Release
// beyond the maximum fails, so a signal never counts up.
class Semaphore {
public:
    Semaphore();
    Semaphore(long initialCount, long maximumCount);
    ~Semaphore();
    Semaphore(const Semaphore&) = delete;
    Semaphore& operator=(const Semaphore&) = delete;

    bool Wait();
    bool Wait(uint32_t timeoutMs);  // false on time-out; 0 only tests
    bool Release();

private:
    std::unique_ptr<platform::CountingSemaphore> impl_;
};

using ThreadFunction = int (*)(void* parameter);

constexpr uint32_t kDefaultBucketCount = 1999;

// Starts the registry and registers the calling thread as the main thread.
bool Initialize(uint32_t bucketCount = kDefaultBucketCount);
// Frees the registry. Threads still running afterwards end without touching it.
bool Uninitialize();

// A new thread that waits at its start gate until StartThread; 0 on failure.
uint32_t CreateThread(ThreadFunction entry, void* parameter);
// Same with a stack of stackKiB kibibytes (low 24 bits of the argument are used).
uint32_t CreateThread(ThreadFunction entry, void* parameter, uint32_t stackKiB);
bool SetThreadName(uint32_t threadId, const std::string& name);
// Opens the start gate of a thread created and not yet started; false otherwise.
bool StartThread(uint32_t threadId);
// No safe POSIX equivalent exists: succeeds for a known thread and changes nothing.
bool SuspendThread(uint32_t threadId);
// Last resort for a hung thread. POSIX has no safe kill, so the thread is disowned: its id is
// unregistered at once (true), and the thread frees its own record when its code returns.
// Give threads only data they co-own, so that a disowned thread never touches freed memory.
bool TerminateThread(uint32_t threadId);
uint32_t GetCurrentThreadId();

// Number of threads in the registry (the main thread included); for diagnostics and tests.
uint32_t RegisteredThreadCount();

}  // namespace lumio::ThreadLib
