#include "download/followed_cells.h"

namespace lumio {

FollowedCells::FollowedCells(uint64_t length, uint32_t cellSize)
    : length_(length), cells_(length, cellSize) {}

void FollowedCells::Mark(uint64_t offset, uint64_t length) {
    cells_.Mark(offset, length);
    // Taken and let go so that a reader between its look and its wait cannot miss the news.
    { std::lock_guard<std::mutex> lock(mutex_); }
    marked_.notify_all();
}

uint64_t FollowedCells::WaitForBytes(uint64_t offset, uint64_t wanted,
                                     std::chrono::milliseconds timeout) {
    uint64_t held = cells_.HeldFrom(offset, wanted);
    if (held == 0) {
        std::unique_lock<std::mutex> lock(mutex_);
        marked_.wait_for(lock, timeout,
                         [&] { return (held = cells_.HeldFrom(offset, wanted)) > 0; });
    }
    return held;
}

}  // namespace lumio
