#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "convert/input_reader.h"
#include "core/files/file_descriptor.h"

namespace lumio {

// Tells which bytes of a file being written are in it for good.
class CellSource {
public:
    virtual ~CellSource() = default;
    virtual uint64_t Length() const = 0;
    // Waits at most timeout for the byte at offset: how many bytes from offset on are in the
    // file without a gap (at most wanted), 0 when the wait ran out first.
    virtual uint64_t WaitForBytes(uint64_t offset, uint64_t wanted,
                                  std::chrono::milliseconds timeout) = 0;
};

// Reads a file that a download is still writing: each read waits until its source says the
// first bytes asked for are written, then reads what follows them without a gap. The writer
// settles the reader with the finished file's path, or fails it; a cancel ends every wait.
// The file stays open from construction on, so a finished download may be moved meanwhile.
class WaitingFileReader : public InputReader {
public:
    // How long a wait lasts before it looks at the failure and cancel flags again.
    static constexpr std::chrono::milliseconds kWaitSlice{50};

    WaitingFileReader(const std::string& path, std::shared_ptr<CellSource> cells);
    WaitingFileReader(const WaitingFileReader&) = delete;
    WaitingFileReader& operator=(const WaitingFileReader&) = delete;

    // False when the file could not be opened (every read then fails).
    bool IsOpen() const { return fd_.valid(); }

    uint64_t Length() const override { return cells_->Length(); }
    int64_t ReadAt(uint64_t offset, uint8_t* buffer, size_t size) override;
    bool Broken() const override { return failed_.load() || cancelled_.load(); }
    void Cancel() override;
    std::string FinishedPath() override;

    // The download is complete and its file now lies at path.
    void Settle(const std::string& path);
    // The download ended without its file.
    void Fail();

private:
    void Wake();

    const std::shared_ptr<CellSource> cells_;
    FileDescriptor fd_;
    std::atomic<bool> failed_{false};
    std::atomic<bool> cancelled_{false};
    std::mutex mutex_;
    std::condition_variable ended_;
    bool settled_ = false;
    std::string finishedPath_;
};

}  // namespace lumio
