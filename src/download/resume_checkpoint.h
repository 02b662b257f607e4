#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "download/control_record.h"
#include "download/written_cells.h"

namespace lumio {

// Keeps a resumable download's control record up to date. A record never claims a cell whose
// bytes might not be on disk: it takes a snapshot of the written cells, syncs the partial file
// (every write that marked a cell of the snapshot has returned, so the sync covers it), and
// only then replaces the record. A thread of its own does this every half second, or sooner
// once 4 MiB more are written, so no connection ever waits for a sync.
class ResumeCheckpoint {
public:
    static constexpr std::chrono::milliseconds kInterval{500};
    static constexpr uint64_t kBytesPerRecord = 4u << 20;

    // Syncs the partial file's data; false when it could not.
    using SyncData = std::function<bool()>;

    // identity: the file's address, validators, length and cell size (its cells are ignored).
    ResumeCheckpoint(std::string recordPath, ControlRecord identity, SyncData syncData);
    ~ResumeCheckpoint();
    ResumeCheckpoint(const ResumeCheckpoint&) = delete;
    ResumeCheckpoint& operator=(const ResumeCheckpoint&) = delete;

    WrittenCells& Cells() { return cells_; }
    // The connections' report of cells now in the file (offsets from the file's start).
    void CellsWritten(uint64_t offset, uint64_t length);

    // Snapshot, sync, record. False when the sync or the record failed (the old record stays).
    bool Record();
    // Records on the thread from now on, until Stop (which joins it).
    void Start();
    void Stop();

private:
    void Run();

    const std::string path_;
    ControlRecord record_;  // touched only by Record, which runs on one thread at a time
    const SyncData syncData_;
    WrittenCells cells_;
    std::mutex recordMutex_;  // one Record at a time
    bool folderSynced_ = false;
    std::atomic<uint64_t> unrecorded_{0};  // bytes marked since the last snapshot

    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    std::thread thread_;
};

}  // namespace lumio
