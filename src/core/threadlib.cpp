#include "core/threadlib.h"

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <cstdint>
#include <new>

#include "core/semaphore_lock.h"
#include "core/thread_registry.h"
#include "platform/event_log.h"
#include "platform/os_thread.h"
#include "platform/semaphore.h"

namespace lumio::ThreadLib {

// ---------------------------------------------------------------------------------------------
// Semaphore

Semaphore::Semaphore() : Semaphore(0, 1) {}

Semaphore::Semaphore(long initialCount, long maximumCount)
    : impl_(std::make_unique<platform::CountingSemaphore>(initialCount, maximumCount)) {}

Semaphore::~Semaphore() = default;

bool Semaphore::Wait() {
    impl_->Wait();
    return true;
}

bool Semaphore::Wait(uint32_t timeoutMs) {
    return impl_->Wait(timeoutMs);
}

bool Semaphore::Release() {
    return impl_->Release();
}

// ---------------------------------------------------------------------------------------------
// Library state

namespace {

// Process-wide: one registry and its four locks. They are never destroyed, so a
// thread still running while the process exits never meets a destroyed lock.
struct Library {
    Semaphore apiLock{1, 1};
    Semaphore exitLock{1, 1};
    ThreadRegistry registry;
    ThreadRecord* mainRecord = nullptr;
    std::atomic<bool> shuttingDown{false};
};

Library& Lib() {
    static Library* library = new Library;
    return *library;
}

constexpr uint32_t kStateEnded = 0;
constexpr uint32_t kStateCreated = 1;
constexpr uint32_t kStateRunning = 2;

// The report buffer holds 1026 UTF-16 code units with the terminator; the fixed text takes 29.
constexpr std::size_t kReportUnits = 1026 - 1;
constexpr char kReportPrefix[] = "ThreadLib::Thread Exception::";

std::size_t Utf16UnitsOfSequence(unsigned char lead) {
    return lead >= 0xF0 ? 2 : 1;
}

std::size_t SequenceLength(unsigned char lead) {
    if (lead < 0x80)
        return 1;
    if (lead >= 0xF0)
        return 4;
    if (lead >= 0xE0)
        return 3;
    if (lead >= 0xC0)
        return 2;
    return 1;
}

}  // namespace

std::string BuildExceptionReport(const std::string& name) {
    std::string text = kReportPrefix;
    std::size_t units = text.size();
    for (std::size_t i = 0; i < name.size();) {
        const auto lead = static_cast<unsigned char>(name[i]);
        const std::size_t length = SequenceLength(lead);
        const std::size_t needed = Utf16UnitsOfSequence(lead);
        if (units + needed > kReportUnits || i + length > name.size()) {
            break;
        }
        text.append(name, i, length);
        units += needed;
        i += length;
    }
    return text;
}

namespace {

// The name may be replaced at any time by SetThreadName, so it is read under the API lock.
std::string NameOf(const ThreadRecord& record) {
    SemaphoreLock apiScope(Lib().apiLock);
    return record.hasName ? record.name : std::string();
}

// The last step of every library thread: unregister and free the record, unless the library
// was shut down meanwhile, in which case the registry is gone and only the record is ours.
void ExitStep(ThreadRecord* record) {
    Library& lib = Lib();
    {
        SemaphoreLock exitScope(lib.exitLock);
        const bool registered =
            !lib.shuttingDown && record->generation == lib.registry.Generation();
        if (registered) {
            lib.registry.Remove(record);
        }
        record->state = kStateEnded;
        SemaphoreLock apiScope(lib.apiLock);
        delete record;
    }
}

// A thread that never passed its gate runs straight to its end, without its code. Under the
// API lock, so that no StartThread races it.
void ReleaseUnstarted(ThreadRecord& record) {
    if (record.state == kStateCreated) {
        record.cancelledBeforeStart = true;
        record.state = kStateRunning;
        record.startGate.Release();
    }
}

void* EntryWrapper(void* argument) {
    auto* record = static_cast<ThreadRecord*>(argument);
    record->id = platform::CurrentOsThreadId();
    record->idPublished.Release();
    record->startGate.Wait();

    int result = 0;
    if (!record->cancelledBeforeStart) {
        platform::NameCurrentOsThread(NameOf(*record));
        try {
            result = record->entry(record->parameter);
        } catch (...) {
            platform::ReportErrorEvent("ThreadLib", BuildExceptionReport(NameOf(*record)));
            result = 0;
        }
    }
    ExitStep(record);
    return reinterpret_cast<void*>(static_cast<intptr_t>(result));
}

uint32_t CreateThreadWithStack(ThreadFunction entry, void* parameter, std::size_t stackBytes) {
    Library& lib = Lib();
    SemaphoreLock apiScope(lib.apiLock);
    if (!lib.registry.IsOpen() || entry == nullptr) {
        return 0;
    }
    auto* record = new (std::nothrow) ThreadRecord;
    if (record == nullptr) {
        return 0;
    }
    record->entry = entry;
    record->parameter = parameter;
    record->state = kStateCreated;
    record->generation = lib.registry.Generation();
    if (!platform::StartOsThread(stackBytes, EntryWrapper, record, &record->handle)) {
        delete record;
        return 0;
    }
    // Nobody joins library threads: their end is signalled through the record.
    pthread_detach(record->handle);
    record->idPublished.Wait();
    lib.registry.Insert(record);
    return record->id;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Public operations

bool Initialize(uint32_t bucketCount) {
    Library& lib = Lib();
    // Sockets report a closed peer through their result, never by killing the process.
    signal(SIGPIPE, SIG_IGN);
    SemaphoreLock apiScope(lib.apiLock);
    if (lib.registry.IsOpen()) {
        return true;
    }
    {
        SemaphoreLock exitScope(lib.exitLock);
        lib.shuttingDown = false;
    }
    if (!lib.registry.Open(bucketCount)) {
        return false;
    }
    auto* main = new (std::nothrow) ThreadRecord;
    if (main == nullptr) {
        lib.registry.Close();
        return false;
    }
    main->handle = pthread_self();
    main->id = platform::CurrentOsThreadId();
    main->state = kStateRunning;
    main->generation = lib.registry.Generation();
    lib.registry.Insert(main);
    lib.mainRecord = main;
    return true;
}

bool Uninitialize() {
    Library& lib = Lib();
    const bool exitLockTaken = lib.exitLock.Wait(2000);
    lib.shuttingDown = true;
    {
        SemaphoreLock apiScope(lib.apiLock);
        if (lib.mainRecord != nullptr) {
            lib.registry.Remove(lib.mainRecord);
            delete lib.mainRecord;
            lib.mainRecord = nullptr;
        }
        // Once the registry is gone nobody could start them: they would wait for ever.
        for (ThreadRecord* record : lib.registry.Records()) {
            ReleaseUnstarted(*record);
        }
        lib.registry.Close();
    }
    if (exitLockTaken) {
        lib.exitLock.Release();
    } else {
        // A thread stuck inside its exit step still holds the lock; it releases it itself.
    }
    return true;
}

uint32_t CreateThread(ThreadFunction entry, void* parameter) {
    return CreateThreadWithStack(entry, parameter, 0);
}

uint32_t CreateThread(ThreadFunction entry, void* parameter, uint32_t stackKiB) {
    return CreateThreadWithStack(entry, parameter,
                                 static_cast<std::size_t>(stackKiB & 0xFFFFFF) << 10);
}

bool SetThreadName(uint32_t threadId, const std::string& name) {
    Library& lib = Lib();
    SemaphoreLock apiScope(lib.apiLock);
    ThreadRecord* record = lib.registry.Find(threadId);
    if (record == nullptr) {
        return false;
    }
    record->name = name;
    record->hasName = true;
    return true;
}

bool StartThread(uint32_t threadId) {
    Library& lib = Lib();
    SemaphoreLock apiScope(lib.apiLock);
    ThreadRecord* record = lib.registry.Find(threadId);
    if (record == nullptr || record->state != kStateCreated) {
        return false;
    }
    record->state = kStateRunning;
    record->startGate.Release();
    return true;
}

bool SuspendThread(uint32_t threadId) {
    Library& lib = Lib();
    SemaphoreLock apiScope(lib.apiLock);
    return lib.registry.Find(threadId) != nullptr;
}

bool TerminateThread(uint32_t threadId) {
    Library& lib = Lib();
    SemaphoreLock apiScope(lib.apiLock);
    ThreadRecord* record = lib.registry.Find(threadId);
    if (record == nullptr || record == lib.mainRecord) {
        return false;
    }
    // No safe way exists to kill a POSIX thread that may hold locks, so the thread is
    // disowned: its id is forgotten at once and it frees its own record whenever its code
    // returns. Callers therefore give threads only data that the thread co-owns.
    lib.registry.Remove(record);
    ReleaseUnstarted(*record);
    return true;
}

uint32_t GetCurrentThreadId() {
    return platform::CurrentOsThreadId();
}

uint32_t RegisteredThreadCount() {
    Library& lib = Lib();
    SemaphoreLock apiScope(lib.apiLock);
    return lib.registry.Count();
}

}  // namespace lumio::ThreadLib
