#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace lumio {

// Which cells of a download are in the partial file, marked by the connections once their
// write returned and read by whoever writes the control record. Lock-free: a mark is one
// atomic OR per 64 cells, so it costs the connections next to nothing.
class WrittenCells {
public:
    WrittenCells(uint64_t length, uint32_t cellSize);

    uint64_t CellCount() const { return count_; }
    uint32_t CellSize() const { return cellSize_; }

    // The cells of [offset, offset + length) (offsets from the file's start; a range starts at
    // a cell and ends at one's end or at the end of the file).
    void Mark(uint64_t offset, uint64_t length);
    void MarkCell(uint64_t cell) { MarkCells(cell, 1); }
    // How many bytes from offset on lie in marked cells without a gap, at most max.
    uint64_t HeldFrom(uint64_t offset, uint64_t max) const;
    // The marks as a bitmap, bit i % 8 of byte i / 8 for cell i.
    std::vector<uint8_t> Snapshot() const;

private:
    void MarkCells(uint64_t first, uint64_t count);
    bool IsMarked(uint64_t cell) const;

    const uint64_t length_;
    const uint32_t cellSize_;
    const uint64_t count_;
    std::unique_ptr<std::atomic<uint64_t>[]> words_;
};

}  // namespace lumio
