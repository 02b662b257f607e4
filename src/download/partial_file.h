#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>

#include "core/files/disk_file.h"
#include "download/download_events.h"

namespace lumio {

class FollowedCells;
class ResumeCheckpoint;

// The ".lm#" file a download is written into, and its turning into the finished file.
// Connection threads write side by side: positioned writes go to disjoint offsets and share
// no state, so every write's result is its own; appending writes (a chunked body) have one
// writer. Opening, closing and finishing take the file for themselves.
class PartialFile {
public:
    // The name the finished file gets in the output's folder, plus the output's extension.
    static constexpr const char* kTemporaryBaseName = "RorurezaVirIduzErod";

    // Creates a fresh partial file (exclusively) named after outputPath; partialPath gets its
    // name. False when none could be made.
    static bool Claim(const std::string& outputPath, std::string& partialPath);

    // Creates (or empties) the file at path with any missing folders, sizes it to length when
    // length >= 0 and opens it. positioned: writes go to their offsets; else they append.
    // The byte counts start again.
    bool Open(const std::string& path, int64_t length, bool positioned);
    // Opens the existing file at path as it is, for positioned writes; its keptBytes count as
    // written already.
    bool OpenKept(const std::string& path, uint64_t keptBytes);
    // From now on every counted write reports its cells to checkpoint (nullptr: none). Set
    // before any connection writes.
    void ReportCellsTo(ResumeCheckpoint* checkpoint) { checkpoint_ = checkpoint; }
    // The same for a reader that follows the download (nullptr: none).
    void ReportCellsTo(FollowedCells* followed) { followed_ = followed; }
    // Writes all of data at offset (or appends it); true only when this write reached the
    // file in full. Only bytes written count.
    bool Write(const char* data, size_t length, uint64_t offset);
    // As Write, but nothing is counted (the caller counts whole cells, as after WriteFromPipe).
    bool WriteUncounted(const char* data, size_t length, uint64_t offset);
    // Moves length bytes waiting in a pipe (read end pipeFd) to offset of a positioned file
    // without passing them through user space; true only when all of them reached the file.
    // Nothing is counted: the caller counts whole cells with CountWritten once they are in.
    bool WriteFromPipe(int pipeFd, size_t length, uint64_t offset);
    // length bytes of whole cells are in the file at offset.
    void CountWritten(uint64_t length, uint64_t offset);
    // Makes every write that has returned durable (fdatasync); false when it failed.
    bool SyncData();
    void Close();

    uint64_t Written() const { return written_.load(); }
    // Bytes written since the last call.
    uint64_t TakeRecentlyWritten() { return recent_.exchange(0); }
    // Bytes that came in through WriteFromPipe.
    uint64_t WrittenFromPipe() const { return piped_.load(); }

    // Turns the closed file into the finished file, a fresh name kTemporaryBaseName plus the
    // extension of outputPath in outputPath's folder (finishedPath gets it): moved as it is,
    // or unpacked when it is a gzip file, which then goes. Returns nothing when the finished file
    // is in place, else the error the
    // download fails with; a file that cannot be unpacked stays where it was.
    std::optional<DownloadError> Finish(const std::string& outputPath,
                                        std::string& finishedPath) const;

private:
    // The most the packed file may unpack to at target.
    uint64_t UnpackLimit(const std::string& target) const;

    std::shared_mutex lock_;  // writes share it; open and close take it alone
    std::mutex pipeWriter_;   // one WriteFromPipe at a time
    CDiskFile file_;
    std::string path_;
    bool positioned_ = false;
    std::atomic<uint64_t> written_{0};
    std::atomic<uint64_t> recent_{0};
    std::atomic<uint64_t> piped_{0};
    ResumeCheckpoint* checkpoint_ = nullptr;
    FollowedCells* followed_ = nullptr;
};

}  // namespace lumio
