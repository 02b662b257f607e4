#pragma once

#include <cstdint>
#include <vector>

#include "download/block_table.h"

namespace lumio {

class PartialFile;
class SplicePipe;

// The bytes of consecutive pieces of one response that wait in a connection's pipe (or, for a
// body decrypted here, in its buffer) for one write into the partial file. Writing a few
// blocks per call rather than one lets the connections of a fast download take turns at the
// file far less often. A piece's cells count (in its block's record and in the file's byte
// count) only once they are written.
class PipeBatch {
public:
    bool Empty() const { return pieces_.empty(); }
    // Bytes in the pipe that are not yet written.
    uint64_t Waiting() const { return waiting_; }
    // True when a piece starting at offset would follow the bytes in the pipe.
    bool Continues(uint64_t offset) const { return Empty() || offset == at_ + waiting_; }

    // A piece of cells cells (length bytes) of entry's block starts arriving at offset.
    void Begin(BlockEntry& entry, uint64_t offset, uint32_t cells, uint32_t length);
    // More bytes of the newest piece are in the pipe.
    void Arrived(uint32_t bytes) {
        pieces_.back().arrived += bytes;
        waiting_ += bytes;
    }

    // Writes every waiting byte and counts the cells now whole; a piece still arriving stays.
    // False when the write failed: the pipe is emptied and the batch forgotten.
    bool Flush(SplicePipe& pipe, PartialFile& file, uint32_t cellSize);
    // As above, for bytes that wait in memory from bytes on (the first waiting byte).
    bool Flush(const char* bytes, PartialFile& file, uint32_t cellSize);
    // Forgets the pieces (after a flush, nothing of them is left in the pipe).
    void Clear() { pieces_.clear(); }

private:
    struct Piece {
        BlockEntry* entry;
        uint64_t at;         // file offset of the piece's first byte
        uint32_t firstCell;  // the block's written cells when the piece began
        uint32_t cells;
        uint32_t length;
        uint32_t arrived = 0;
        uint32_t counted = 0;  // bytes of whole cells already counted
    };

    bool NewestComplete() const { return pieces_.back().arrived == pieces_.back().length; }
    // After the waiting bytes were written: counts the cells now whole.
    void CountWritten(PartialFile& file, uint32_t cellSize);
    void Forget();

    std::vector<Piece> pieces_;
    uint64_t at_ = 0;  // file offset of the first waiting byte
    uint64_t waiting_ = 0;
};

}  // namespace lumio
