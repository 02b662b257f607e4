#include "download/resume_checkpoint.h"

#include <algorithm>

#include "platform/trace.h"

namespace lumio {

ResumeCheckpoint::ResumeCheckpoint(std::string recordPath, ControlRecord identity,
                                   SyncData syncData)
    : path_(std::move(recordPath)),
      record_(std::move(identity)),
      syncData_(std::move(syncData)),
      cells_(record_.totalLength, record_.cellSize) {}

ResumeCheckpoint::~ResumeCheckpoint() {
    Stop();
}

void ResumeCheckpoint::CellsWritten(uint64_t offset, uint64_t length) {
    cells_.Mark(offset, length);
    const uint64_t before = unrecorded_.fetch_add(length, std::memory_order_relaxed);
    if (before < kBytesPerRecord && before + length >= kBytesPerRecord) {
        // Taken so that the wake cannot fall between the thread's check and its wait.
        std::lock_guard<std::mutex> lock(mutex_);
        wake_.notify_one();
    }
}

bool ResumeCheckpoint::Record() {
    std::lock_guard<std::mutex> one(recordMutex_);
    unrecorded_.store(0, std::memory_order_relaxed);
    record_.cells = cells_.Snapshot();
    const bool claimsCells =
        std::any_of(record_.cells.begin(), record_.cells.end(), [](uint8_t bits) { return bits; });
    // A record that claims nothing needs no byte on disk (the file may not even be open yet).
    if (claimsCells && syncData_ && !syncData_()) {
        platform::Trace("ResumeCheckpoint", "Record", -1);
        return false;
    }
    // The first record of a run replaces one that may describe another version of the file:
    // its rename must hold before any byte of this version is trusted to the file.
    if (!WriteControlRecord(path_, record_, !folderSynced_)) {
        platform::Trace("ResumeCheckpoint", "Record", -2);
        return false;
    }
    folderSynced_ = true;
    return true;
}

void ResumeCheckpoint::Start() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!thread_.joinable()) {
        stop_ = false;
        thread_ = std::thread([this] { Run(); });
    }
}

void ResumeCheckpoint::Stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    wake_.notify_one();
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) {
        thread_.join();
    }
}

void ResumeCheckpoint::Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stop_) {
        wake_.wait_for(lock, kInterval, [this] {
            return stop_ || unrecorded_.load(std::memory_order_relaxed) >= kBytesPerRecord;
        });
        if (stop_) {
            break;
        }
        if (unrecorded_.load(std::memory_order_relaxed) == 0) {
            continue;
        }
        lock.unlock();
        Record();
        lock.lock();
    }
}

}  // namespace lumio
