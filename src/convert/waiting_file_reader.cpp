/*
 * Serves reads from a file that is still being downloaded. Each read waits on the CellSource in
 * short slices until bytes are there, and a cancel or failure ends it. FinishedPath blocks until
 * the writer settles or fails the reader, or until a cancel.
 */
#include "convert/waiting_file_reader.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace lumio {

WaitingFileReader::WaitingFileReader(const std::string& path, std::shared_ptr<CellSource> cells)
    : cells_(std::move(cells)), fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}

int64_t WaitingFileReader::ReadAt(uint64_t offset, uint8_t* buffer, size_t size) {
    const uint64_t length = Length();
    if (offset >= length || size == 0) {
        return 0;
    }
    // The request is cut to the length the source knows of, so a wait never asks for bytes past
    // the planned end.
    const uint64_t wanted = std::min<uint64_t>(size, length - offset);
    for (;;) {
        if (cancelled_.load()) {
            return kReadCancelled;
        }
        if (failed_.load() || !fd_.valid()) {
            return kReadFailed;
        }
        // The timeout is the short slice, so the cancel and failure flags are checked again at
        // least every 50 ms.
        const uint64_t ready = cells_->WaitForBytes(offset, wanted, kWaitSlice);
        if (ready == 0) {
            continue;
        }
        ssize_t got = -1;
        do {
            // Only the ready bytes are read, never the whole request, because the bytes after them
            // may not be written yet.
            got = ::pread(fd_.get(), buffer, size_t(ready), off_t(offset));
        } while (got < 0 && errno == EINTR);
        // The bytes are in the file: a short or failed read is a broken file, not an end.
        return got > 0 ? int64_t(got) : kReadFailed;
    }
}

void WaitingFileReader::Cancel() {
    cancelled_ = true;
    Wake();
}

void WaitingFileReader::Fail() {
    failed_ = true;
    Wake();
}

void WaitingFileReader::Settle(const std::string& path) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        settled_ = true;
        finishedPath_ = path;
    }
    ended_.notify_all();
}

void WaitingFileReader::Wake() {
    { std::lock_guard<std::mutex> lock(mutex_); }
    ended_.notify_all();
}

std::string WaitingFileReader::FinishedPath() {
    std::unique_lock<std::mutex> lock(mutex_);
    ended_.wait(lock, [this] { return settled_ || failed_.load() || cancelled_.load(); });
    // A cancel after the download was whole (a STOP while converting) keeps the file.
    return settled_ && !failed_.load() ? finishedPath_ : std::string();
}

}  // namespace lumio
