/*
 * Keeps one bit per cell in 64-bit atomics, so connections can mark written ranges and the
 * recorder can read them without a lock. Mark rounds a byte range out to cells, MarkCells ORs one
 * mask per word, and HeldFrom and Snapshot read the bits back.
 */
#include "download/written_cells.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace lumio {

WrittenCells::WrittenCells(uint64_t length, uint32_t cellSize)
    : length_(length),
      cellSize_(cellSize),
      count_(cellSize == 0 ? 0 : (length + cellSize - 1) / cellSize),
      words_(std::make_unique<std::atomic<uint64_t>[]>(size_t((count_ + 63) / 64))) {}

void WrittenCells::Mark(uint64_t offset, uint64_t length) {
    if (cellSize_ == 0 || length == 0 || offset >= length_) {
        return;
    }
    const uint64_t end = std::min(offset + length, length_);
    // Offset 4 and length 6 in a 10-byte file with 4-byte cells marks cells 1 and 2.
    MarkCells(offset / cellSize_, (end - offset + cellSize_ - 1) / cellSize_);
}

void WrittenCells::MarkCells(uint64_t first, uint64_t count) {
    // A first at or past count_ leaves count at 0, so nothing is marked.
    count = std::min(count, count_ - std::min(first, count_));
    for (uint64_t cell = first; cell < first + count;) {
        const uint64_t bit = cell % 64;
        const uint64_t inWord = std::min<uint64_t>(64 - bit, first + count - cell);
        // Cells 60 to 69 take bits 60-63 of word 0, then bits 0-5 of word 1; a full word avoids a
        // shift by 64, which would be undefined.
        const uint64_t bits = inWord == 64 ? ~uint64_t(0) : ((uint64_t(1) << inWord) - 1) << bit;
        // Release: whoever sees the mark also sees that the write before it returned.
        words_[size_t(cell / 64)].fetch_or(bits, std::memory_order_release);
        cell += inWord;
    }
}

bool WrittenCells::IsMarked(uint64_t cell) const {
    // Acquire: whoever sees the mark also sees the bytes the write before it put in the file.
    return (words_[size_t(cell / 64)].load(std::memory_order_acquire) >> (cell % 64)) & 1;
}

uint64_t WrittenCells::HeldFrom(uint64_t offset, uint64_t max) const {
    if (cellSize_ == 0 || offset >= length_) {
        return 0;
    }
    const uint64_t end = std::min(length_, offset + max);
    uint64_t cell = offset / cellSize_;
    while (cell * cellSize_ < end && IsMarked(cell)) {
        ++cell;
    }
    // An unmarked first cell gives 0; a short last cell is cut at end.
    return std::min(end, cell * cellSize_) - std::min(offset, cell * cellSize_);
}

std::vector<uint8_t> WrittenCells::Snapshot() const {
    std::vector<uint8_t> bitmap(size_t((count_ + 7) / 8), 0);
    for (size_t word = 0; word * 8 < bitmap.size(); ++word) {
        uint64_t bits = words_[word].load(std::memory_order_acquire);
        // Swapping on big-endian hosts puts cells 8k to 8k+7 in byte k of each word, as the bitmap
        // layout expects.
        if constexpr (std::endian::native == std::endian::big) {
            bits = __builtin_bswap64(bits);
        }
        std::memcpy(bitmap.data() + word * 8, &bits, std::min<size_t>(8, bitmap.size() - word * 8));
    }
    return bitmap;
}

}  // namespace lumio
