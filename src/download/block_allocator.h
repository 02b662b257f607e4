#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "core/threads/threadlib.h"
#include "download/block_table.h"
#include "download/unassigned_chain.h"

namespace lumio {

// The map of a download split into fixed-size blocks: which blocks are complete, which are
// being fetched, which are free, and how many cells of each are written. Every operation
// runs under the allocator's own lock, so connection threads call it freely.
class CBlockAllocator {
public:
    static constexpr uint32_t kDefaultBlockSize = 65536;
    static constexpr uint32_t kDefaultCellSize = 4096;

    CBlockAllocator();
    virtual ~CBlockAllocator();
    CBlockAllocator(const CBlockAllocator&) = delete;
    CBlockAllocator& operator=(const CBlockAllocator&) = delete;

    // A fresh map of [start, end): every block free, one inactive fragment over all of them.
    // False when memory ran out (the allocator is then empty and hands out nothing).
    bool Init(uint64_t start, uint64_t end, int mode);
    // The same for a download that continues: keptCells[b] cells from the start of block b are
    // in the file already. A block kept whole is complete; one kept in part is free with those
    // cells written; only the rest is ever handed out.
    bool InitKept(uint64_t start, uint64_t end, int mode, const std::vector<uint32_t>& keptCells);

    // Gives a block back (its connection is abandoning it); it keeps its written cells.
    bool UnassignBlock(int index);

    bool IsComplete();

    uint32_t BlockSize() const { return blockSize_; }
    uint32_t CellSize() const { return cellSize_; }
    uint64_t StartOffset() const { return start_; }
    uint64_t EndOffset() const { return end_; }
    // First byte of block `index` within the file.
    uint64_t BlockOffset(int index) const { return start_ + uint64_t(index) * blockSize_; }
    // While *inOrder reads true, blocks go out from the lowest free offset, so the file
    // completes front to back for a reader that follows it (null or false: the designed
    // rules). The flag must outlive the allocator's use.
    void InOrderWhile(const std::atomic<bool>* inOrder) { inOrder_ = inOrder; }

    // Snapshots for diagnostics and tests (taken under the lock).
    int BlockCount();
    int CompletedCount();
    int UnassignedCount();
    BlockState StateOf(int index);
    BlockEntry EntryOf(int index);
    std::vector<CUnassignedChain::Fragment> Fragments();

protected:
    bool ValidIndex(int index) const { return index >= 0 && index < blockCount_; }
    bool IsUnassigned(int index) const {
        return ValidIndex(index) && table_.StateOf(index) == kBlockUnassigned;
    }
    void Clear();
    // Under the lock, during InitKept: notes block index's kept cells; true when it is whole.
    bool KeepBlock(int index, uint32_t cells);

    ThreadLib::Semaphore lock_;
    bool initialised_ = false;
    uint64_t end_ = 0;
    uint64_t start_ = 0;
    uint32_t blockSize_ = kDefaultBlockSize;
    uint32_t cellSize_ = kDefaultCellSize;
    int mode_ = 0;
    BlockTable table_;
    int blockCount_ = 0;
    CUnassignedChain* chain_ = nullptr;
    int completedCount_ = 0;
    int unassignedCount_ = 0;
    const std::atomic<bool>* inOrder_ = nullptr;
};

// The fast-mode policy: a connection that finished block b continues with b + 1 when it is
// free (constant time); a newcomer takes the front of a fragment nobody reads towards, or
// else, once no such free run is left, the far half of the largest fragment a connection is
// reading towards (split at its middle, at most 512 blocks in) when that half is at least two
// blocks; a shorter run stays with its reader and the newcomer gets nothing for now.
class CNewBlockAllocator : public CBlockAllocator {
public:
    // Marks `finished` complete (-1: none) and hands out a block, preferring `preferred`.
    // Returns the block index and its table entry, or -1 when no block was handed out.
    int GetNextBlock(int finished, int preferred, BlockEntry** entry);

private:
    void CompleteOneBlock(int index);
    int AssignOneBlock_FastMode(int preferred);
    int AssignOneBlock_InOrder(int preferred);
    void TakeBlock(int index, CUnassignedChain::Node* nodeForNext, bool traceMissingNode);
};

}  // namespace lumio
