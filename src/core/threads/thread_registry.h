#pragma once

#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/threads/threadlib.h"
#include "platform/semaphore.h"

namespace lumio::ThreadLib {

// One registered thread. Owned by the registry while registered; a thread that ends after
// the registry closed frees its own record.
struct ThreadRecord {
    pthread_t handle{};
    uint32_t id = 0;
    uint32_t state = 0;  // 0 Ended, 1 Created, 2 Running
    std::string name;
    bool hasName = false;
    ThreadFunction entry = nullptr;
    void* parameter = nullptr;
    uint64_t generation = 0;  // which Initialize the record belongs to
    bool cancelledBeforeStart = false;

    ThreadRecord* previous = nullptr;
    ThreadRecord* next = nullptr;

    platform::CountingSemaphore idPublished{0, 1};
    platform::CountingSemaphore startGate{0, 1};
};

// Thread records hashed by id into buckets of doubly linked lists. Lookups run concurrently;
// insertions and removals exclude them (a readers-writer scheme built from two semaphores).
class ThreadRegistry {
public:
    bool Open(uint32_t bucketCount);
    void Close();  // frees the table; the records themselves stay with their threads
    bool IsOpen() const { return !buckets_.empty(); }
    uint64_t Generation() const { return generation_.load(); }

    void Insert(ThreadRecord* record);
    void Remove(ThreadRecord* record);  // no-op for a record that is not registered
    ThreadRecord* Find(uint32_t threadId);
    std::vector<ThreadRecord*> Records();  // every registered record, in no order
    uint32_t Count() const { return threadCount_.load(); }

    static uint32_t BucketOf(uint32_t threadId, uint32_t bucketCount);

private:
    struct Bucket {
        ThreadRecord* head = nullptr;
        ThreadRecord* tail = nullptr;
        uint32_t count = 0;
    };

    void BeginRead();
    void EndRead();
    Bucket& BucketFor(uint32_t threadId);

    std::vector<Bucket> buckets_;
    // Changed under the write lock, read without it (a snapshot for callers that poll).
    std::atomic<uint32_t> threadCount_{0};
    uint32_t readerCount_ = 0;
    std::atomic<uint64_t> generation_{0};
    Semaphore writeLock_{1, 1};
    Semaphore readerCountLock_{1, 1};
};

// "ThreadLib::Thread Exception::" and the name, cut at a whole character so that the text fits
// a report of 1025 UTF-16 code units.
std::string BuildExceptionReport(const std::string& name);

}  // namespace lumio::ThreadLib
