/*
 * Tracks the pieces of a response waiting in a pipe or buffer, writes them to the partial file in
 * one call, then credits only completed cells to the file's count and to each block's record.
 */
#include "download/pipe_batch.h"

#include "download/partial_file.h"
#include "net/splice_pipe.h"

namespace lumio {

void PipeBatch::Begin(BlockEntry& entry, uint64_t offset, uint32_t cells, uint32_t length) {
    if (Empty()) {
        at_ = offset;
        waiting_ = 0;
    }
    // The block's progress at the start lets whole cells be added to it later.
    pieces_.push_back(Piece{&entry, offset, entry.cellsWritten, cells, length});
}

bool PipeBatch::Flush(SplicePipe& pipe, PartialFile& file, uint32_t cellSize) {
    // With nothing waiting, the write is skipped and only the counting runs; a failed splice may
    // leave bytes in the pipe, so it is drained.
    if (waiting_ > 0 && !file.WriteFromPipe(pipe.ReadFd(), size_t(waiting_), at_)) {
        pipe.Drain();
        Forget();
        return false;
    }
    CountWritten(file, cellSize);
    return true;
}

bool PipeBatch::Flush(const char* bytes, PartialFile& file, uint32_t cellSize) {
    if (waiting_ > 0 && !file.WriteUncounted(bytes, size_t(waiting_), at_)) {
        Forget();
        return false;
    }
    CountWritten(file, cellSize);
    return true;
}

void PipeBatch::Forget() {
    pieces_.clear();
    waiting_ = 0;
}

void PipeBatch::CountWritten(PartialFile& file, uint32_t cellSize) {
    if (pieces_.empty()) {
        return;
    }
    at_ += waiting_;
    waiting_ = 0;
    for (Piece& piece : pieces_) {
        // Every arrived byte is in the file now, but only whole cells count: a break leaves
        // the cell in progress to be fetched again from its start, its bytes written twice.
        const bool complete = piece.arrived == piece.length;
        // With cells of 16384 bytes, a 65536-byte piece with 40000 bytes in counts 2 cells (32768
        // bytes); once complete it counts the other 32768, its full length covering a short last
        // cell.
        const uint32_t whole = complete ? piece.cells : piece.arrived / cellSize;
        const uint32_t bytes = complete ? piece.length : whole * cellSize;
        file.CountWritten(bytes - piece.counted, piece.at + piece.counted);
        piece.counted = bytes;
        piece.entry->cellsWritten = piece.firstCell + whole;
    }
    // Every piece but the newest is dropped; the newest stays while incomplete, so its later bytes
    // continue from what it already counted.
    if (!NewestComplete()) {
        pieces_.erase(pieces_.begin(), pieces_.end() - 1);
    } else {
        pieces_.clear();
    }
}

}  // namespace lumio
