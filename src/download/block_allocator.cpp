/*
 * Splits a download range into blocks and hands them out under one semaphore. Init and InitKept
 * build a lazily made BlockTable and a CUnassignedChain of free runs. GetNextBlock completes a
 * finished block and assigns the next one, by the fast policy or the in-order one. TakeBlock and
 * UnassignBlock keep each fragment's chain node on the slot of that fragment's first free block.
 */
#include "download/block_allocator.h"

#include <algorithm>
#include <limits>
#include <new>

#include "core/threads/semaphore_lock.h"
#include "platform/trace.h"

namespace lumio {

namespace {
constexpr char kNewClass[] = "CNewBlockAllocator";
}

// Constructed taken (0, 1), then released once so it works as a lock.
CBlockAllocator::CBlockAllocator() : lock_(0, 1) {
    lock_.Release();
}

CBlockAllocator::~CBlockAllocator() {
    delete chain_;
}

// Callers hold the lock; afterwards initialised_ is false, so GetNextBlock hands out nothing.
void CBlockAllocator::Clear() {
    delete chain_;
    chain_ = nullptr;
    table_.Reset(0, blockSize_, blockSize_);
    blockCount_ = 0;
    completedCount_ = 0;
    unassignedCount_ = 0;
    initialised_ = false;
}

bool CBlockAllocator::Init(uint64_t start, uint64_t end, int mode) {
    SemaphoreLock guard(lock_);
    Clear();
    start_ = start;
    end_ = end;
    mode_ = mode;
    blockSize_ = kDefaultBlockSize;
    cellSize_ = kDefaultCellSize;
    // For example, start 0 and end 200000 give 3 full blocks plus a remainder of 3392, so 4
    // blocks; the last one holds 3392 bytes.
    const uint64_t length = end > start ? end - start : 0;
    const uint64_t remainder = length % blockSize_;
    const uint64_t count = length / blockSize_ + (remainder != 0 ? 1 : 0);
    // Block indices are int, so a count above INT_MAX is refused.
    if (count > uint64_t(std::numeric_limits<int>::max())) {
        return false;
    }
    // The records are made as blocks are touched: the announced length costs no memory.
    table_.Reset(int(count), blockSize_, remainder != 0 ? uint32_t(remainder) : blockSize_);
    chain_ = new (std::nothrow) CUnassignedChain;
    if (chain_ == nullptr) {
        Clear();
        return false;
    }
    blockCount_ = int(count);
    if (blockCount_ > 0) {
        // One fragment covers blocks 0 to count-1. Its node sits on block 0, the fragment's start.
        CUnassignedChain::Node* first = chain_->InsertTail(0, blockCount_ - 1);
        if (first == nullptr) {
            Clear();
            return false;
        }
        table_.At(0).node = first;
    }
    unassignedCount_ = blockCount_;
    completedCount_ = 0;
    initialised_ = true;
    return true;
}

bool CBlockAllocator::InitKept(uint64_t start, uint64_t end, int mode,
                               const std::vector<uint32_t>& keptCells) {
    // Init builds the fresh map under its own lock, and the kept cells are applied after
    // relocking.
    if (!Init(start, end, mode)) {
        return false;
    }
    SemaphoreLock guard(lock_);
    if (keptCells.size() != size_t(blockCount_)) {
        Clear();
        return false;
    }
    // The chain is laid anew: one inactive fragment for every run of blocks not kept whole.
    delete chain_;
    chain_ = new (std::nothrow) CUnassignedChain;
    if (chain_ == nullptr) {
        Clear();
        return false;
    }
    std::vector<bool> whole(static_cast<size_t>(blockCount_));
    for (int index = 0; index < blockCount_; ++index) {
        // Every block is noted before any run is built, so the counts are final when the chain is
        // laid.
        whole[size_t(index)] = KeepBlock(index, keptCells[size_t(index)]);
    }
    // For example, whole = [T, F, F, T, F] gives the fragments 1-2 and 4-4, each with its node on
    // its first block.
    for (int first = 0; first < blockCount_; ++first) {
        if (whole[size_t(first)]) {
            continue;
        }
        int last = first;
        while (last + 1 < blockCount_ && !whole[size_t(last + 1)]) {
            ++last;
        }
        CUnassignedChain::Node* node = chain_->InsertTail(first, last);
        if (node == nullptr) {
            Clear();
            return false;
        }
        table_.At(first).node = node;
        // Jumps to the run's end; the loop's ++ then steps past the whole block or the end that
        // stopped it.
        first = last;
    }
    return true;
}

bool CBlockAllocator::KeepBlock(int index, uint32_t cells) {
    // Rounds up: a 3392-byte block needs 1 cell of 4096, and a 65536-byte block needs 16.
    const uint32_t cellsInBlock = (table_.EntryOf(index).size + cellSize_ - 1) / cellSize_;
    // A block with no kept cells is left untouched: its record is not even made, because EntryOf
    // does not make one.
    if (cells == 0) {
        return false;
    }
    BlockTable::Slot& slot = table_.At(index);
    slot.node = nullptr;
    // Clamped, so a count above the block's cells still means the block is whole.
    slot.entry.cellsWritten = std::min(cells, cellsInBlock);
    if (slot.entry.cellsWritten < cellsInBlock) {
        return false;
    }
    slot.state = kBlockComplete;
    ++completedCount_;
    // Init set unassignedCount_ to blockCount_, so each whole block is subtracted once here.
    --unassignedCount_;
    return true;
}

bool CBlockAllocator::UnassignBlock(int index) {
    SemaphoreLock guard(lock_);
    // Only an assigned block can be given back; a free or complete one is traced and refused.
    if (!ValidIndex(index) || table_.StateOf(index) != kBlockAssigned) {
        platform::Trace("CBlockAllocator", "UnassignBlock", 1);
        return false;
    }
    BlockTable::Slot& slot = table_.At(index);
    slot.state = kBlockUnassigned;
    ++unassignedCount_;
    const bool previousFree = IsUnassigned(index - 1);
    const bool nextFree = IsUnassigned(index + 1);
    // Both neighbours free: the block joins the two fragments into one, and the next block gives
    // up its start node.
    if (previousFree && nextFree) {
        BlockTable::Slot& next = table_.At(index + 1);
        chain_->UnassignOneBlock_Join(index, next.node);
        slot.node = nullptr;
        next.node = nullptr;
    } else if (previousFree) {
        // Only the previous block is free: the block extends that fragment and needs no node of
        // its own.
        chain_->UnassignOneBlock_AttachtoPre(index);
        slot.node = nullptr;
    } else if (nextFree) {
        BlockTable::Slot& next = table_.At(index + 1);
        // Only the next block is free: this block becomes the start of the next block's fragment.
        // The node moves to it only when the chain returns one.
        slot.node = chain_->UnassignOneBlock_AttachtoNext(next.node, index);
        if (slot.node != nullptr) {
            next.node = nullptr;
        }
    } else {
        // Neither neighbour is free: the block becomes a one-block fragment of its own.
        slot.node = chain_->UnassignOneBlock_Insert(index);
    }
    return true;
}

bool CBlockAllocator::IsComplete() {
    SemaphoreLock guard(lock_);
    // False before Init, even for an empty range where both counts are 0.
    return initialised_ && completedCount_ == blockCount_;
}

int CBlockAllocator::BlockCount() {
    SemaphoreLock guard(lock_);
    return blockCount_;
}

int CBlockAllocator::CompletedCount() {
    SemaphoreLock guard(lock_);
    return completedCount_;
}

int CBlockAllocator::UnassignedCount() {
    SemaphoreLock guard(lock_);
    return unassignedCount_;
}

BlockState CBlockAllocator::StateOf(int index) {
    SemaphoreLock guard(lock_);
    // An index outside the map is reported as complete.
    return ValidIndex(index) ? table_.StateOf(index) : kBlockComplete;
}

BlockEntry CBlockAllocator::EntryOf(int index) {
    SemaphoreLock guard(lock_);
    return ValidIndex(index) ? table_.EntryOf(index) : BlockEntry{};
}

std::vector<CUnassignedChain::Fragment> CBlockAllocator::Fragments() {
    SemaphoreLock guard(lock_);
    return chain_ != nullptr ? chain_->Fragments() : std::vector<CUnassignedChain::Fragment>{};
}

int CNewBlockAllocator::GetNextBlock(int finished, int preferred, BlockEntry** entry) {
    SemaphoreLock guard(lock_);
    if (!initialised_) {
        return -1;
    }
    // The finished block is completed even when nothing is left to hand out.
    CompleteOneBlock(finished);
    if (unassignedCount_ == 0) {
        return -1;
    }
    // The flag is read once per call, so one assignment follows a single policy.
    const bool inOrder = inOrder_ != nullptr && inOrder_->load();
    const int index =
        inOrder ? AssignOneBlock_InOrder(preferred) : AssignOneBlock_FastMode(preferred);
    // The entry pointer stays valid until the table's next Reset.
    if (index >= 0 && entry != nullptr) {
        *entry = &table_.At(index).entry;
    }
    return index;
}

void CNewBlockAllocator::CompleteOneBlock(int index) {
    // -1, meaning no finished block, lands here and is ignored.
    if (!ValidIndex(index)) {
        return;
    }
    if (completedCount_ == blockCount_) {
        platform::Trace(kNewClass, "CompleteOneBlock", 1);
        return;
    }
    BlockTable::Slot& slot = table_.At(index);
    if (slot.state != kBlockAssigned) {
        platform::Trace(kNewClass, "CompleteOneBlock", -2);
        return;
    }
    slot.state = kBlockComplete;
    // unassignedCount_ is not touched: the block left the free count when it was assigned.
    ++completedCount_;
}

void CNewBlockAllocator::TakeBlock(int index, CUnassignedChain::Node* nodeForNext,
                                   bool traceMissingNode) {
    // Example: taking block 10 of fragment 10-20 moves the fragment's node to block 11's slot.
    // Later lookups from block 11 then stay constant-time.
    BlockTable::Slot& slot = table_.At(index);
    slot.state = kBlockAssigned;
    slot.node = nullptr;
    --unassignedCount_;
    if (IsUnassigned(index + 1)) {
        if (nodeForNext == nullptr && traceMissingNode) {
            platform::Trace(kNewClass, "AssignOneBlock_FastMode", -5);
        }
        table_.At(index + 1).node = nodeForNext;
    }
}

int CNewBlockAllocator::AssignOneBlock_FastMode(int preferred) {
    if (IsUnassigned(preferred)) {
        // Only a fragment's start (or the block after one just taken) carries a node, so a free
        // preferred block without one cannot be assigned here.
        CUnassignedChain::Node* node = table_.NodeOf(preferred);
        if (node == nullptr) {
            platform::Trace(kNewClass, "AssignOneBlock_FastMode", -1);
            return -1;
        }
        if (!chain_->AssignedOneBlock(node, preferred)) {
            platform::Trace(kNewClass, "AssignOneBlock_FastMode", -2);
            return -1;
        }
        TakeBlock(preferred, node, false);
        return preferred;
    }
    CUnassignedChain::Node* node = nullptr;
    int index = -1;
    if (!chain_->AssignOneBlock_FastMode(node, index)) {
        platform::Trace(kNewClass, "AssignOneBlock_FastMode", -4);
        return -1;
    }
    // Success with a negative index means no block suits a newcomer, which is not an error.
    if (index < 0) {
        return -1;  // only runs too short to split are left: their readers finish them
    }
    TakeBlock(index, node, true);
    return index;
}

}  // namespace lumio
