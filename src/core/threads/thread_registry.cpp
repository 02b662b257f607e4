/*
 * Keeps thread records in a hash table of doubly linked buckets, guarded by a readers-writer
 * scheme built from two semaphores. Open builds the table and Close frees it; both advance the
 * generation. Insert and Remove hold writeLock_ and then readerCountLock_. Find and Records hold a
 * read lock between BeginRead and EndRead, so a walk never sees a half-linked bucket.
 */
#include "core/threads/thread_registry.h"

#include <new>

namespace lumio::ThreadLib {

uint32_t ThreadRegistry::BucketOf(uint32_t threadId, uint32_t bucketCount) {
    // The shift drops the low three bits, so ids 8 to 15 all fall in the same bucket.
    const uint32_t mixed = static_cast<uint32_t>((threadId >> 3) * 0x9E3779B1u);
    return mixed % bucketCount;
}

bool ThreadRegistry::Open(uint32_t bucketCount) {
    if (bucketCount == 0) {
        return false;
    }
    try {
        // Replaces every bucket with an empty one; on bad_alloc Open reports failure.
        buckets_.assign(bucketCount, Bucket{});
    } catch (const std::bad_alloc&) {
        return false;
    }
    threadCount_ = 0;
    readerCount_ = 0;
    ++generation_;
    return true;
}

void ThreadRegistry::Close() {
    // Waiting on writeLock_ lets no walk or link change run while the buckets are freed.
    writeLock_.Wait();
    buckets_.clear();
    buckets_.shrink_to_fit();
    threadCount_ = 0;
    ++generation_;
    writeLock_.Release();
}

ThreadRegistry::Bucket& ThreadRegistry::BucketFor(uint32_t threadId) {
    return buckets_[BucketOf(threadId, static_cast<uint32_t>(buckets_.size()))];
}

void ThreadRegistry::Insert(ThreadRecord* record) {
    writeLock_.Wait();
    readerCountLock_.Wait();
    // A closed registry ignores the insert: the record stays unlinked and no count changes.
    if (IsOpen()) {
        Bucket& bucket = BucketFor(record->id);
        record->previous = bucket.tail;
        record->next = nullptr;
        (bucket.tail != nullptr ? bucket.tail->next : bucket.head) = record;
        bucket.tail = record;
        ++bucket.count;
        ++threadCount_;
    }
    readerCountLock_.Release();
    writeLock_.Release();
}

void ThreadRegistry::Remove(ThreadRecord* record) {
    writeLock_.Wait();
    readerCountLock_.Wait();
    if (IsOpen()) {
        Bucket& bucket = BucketFor(record->id);
        ThreadRecord* node = bucket.head;
        // Walks the bucket to confirm the record is linked, so an unregistered record changes
        // nothing.
        while (node != nullptr && node != record) {
            node = node->next;
        }
        if (node != nullptr) {
            (record->previous != nullptr ? record->previous->next : bucket.head) = record->next;
            (record->next != nullptr ? record->next->previous : bucket.tail) = record->previous;
            record->previous = record->next = nullptr;
            --bucket.count;
            --threadCount_;
        }
    }
    readerCountLock_.Release();
    writeLock_.Release();
}

void ThreadRegistry::BeginRead() {
    readerCountLock_.Wait();
    // The first reader takes writeLock_ for all readers. It drops readerCountLock_ while it waits,
    // because Insert and Remove hold writeLock_ and then wait for readerCountLock_: keeping it
    // would deadlock.
    if (++readerCount_ == 1) {
        readerCountLock_.Release();
        writeLock_.Wait();
        readerCountLock_.Wait();
    }
    readerCountLock_.Release();
}

void ThreadRegistry::EndRead() {
    readerCountLock_.Wait();
    if (--readerCount_ == 0) {
        // The last reader frees writeLock_, which may not be the thread that took it; a semaphore
        // allows this.
        writeLock_.Release();
    }
    readerCountLock_.Release();
}

ThreadRecord* ThreadRegistry::Find(uint32_t threadId) {
    BeginRead();
    ThreadRecord* found = nullptr;
    if (IsOpen()) {
        for (ThreadRecord* node = BucketFor(threadId).head; node != nullptr; node = node->next) {
            if (node->id == threadId) {
                found = node;
                break;
            }
        }
    }
    EndRead();
    return found;
}

std::vector<ThreadRecord*> ThreadRegistry::Records() {
    BeginRead();
    std::vector<ThreadRecord*> records;
    // The read lock is held over the whole walk, but the pointers are used after EndRead.
    for (const Bucket& bucket : buckets_) {
        for (ThreadRecord* node = bucket.head; node != nullptr; node = node->next) {
            records.push_back(node);
        }
    }
    EndRead();
    return records;
}

}  // namespace lumio::ThreadLib
