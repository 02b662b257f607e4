#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "download/written_cells.h"

namespace lumio {

// The cells of a download that a reader follows while it arrives: the connections mark what
// their writes put in the partial file (only once a write has returned), the reader waits for
// the bytes it needs. While InOrder() reads true the allocator hands out blocks front to back.
class FollowedCells {
public:
    FollowedCells(uint64_t length, uint32_t cellSize);
    FollowedCells(const FollowedCells&) = delete;
    FollowedCells& operator=(const FollowedCells&) = delete;

    uint64_t Length() const { return length_; }
    // [offset, offset + length) is in the file (a range of whole cells, or up to the end).
    void Mark(uint64_t offset, uint64_t length);
    // Waits at most timeout for the byte at offset: the bytes from offset on in the file
    // without a gap (at most wanted), 0 when the wait ran out first.
    uint64_t WaitForBytes(uint64_t offset, uint64_t wanted, std::chrono::milliseconds timeout);

    std::atomic<bool>& InOrder() { return inOrder_; }

private:
    const uint64_t length_;
    WrittenCells cells_;
    std::mutex mutex_;
    std::condition_variable marked_;
    std::atomic<bool> inOrder_{true};
};

}  // namespace lumio
