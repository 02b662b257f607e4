#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>

#include "download/unassigned_chain.h"

namespace lumio {

// How far one block of the download has got. The connection holding the block advances
// cellsWritten itself (outside the allocator's lock: nobody else touches an assigned block).
struct BlockEntry {
    uint32_t size = 0;          // bytes; the last block holds the remainder of the range
    uint32_t cellsWritten = 0;  // only grows, and survives unassigning
};

enum BlockState : int { kBlockComplete = 0, kBlockAssigned = 1, kBlockUnassigned = 2 };

// The per-block records of the allocator. A record is made only when its block is first
// touched (in pages of neighbouring blocks), so the memory follows the blocks handed out,
// never the length a server announces. A made record never moves: pointers to it stay valid
// until the next Reset.
class BlockTable {
public:
    struct Slot {
        BlockEntry entry;
        BlockState state = kBlockUnassigned;
        // Set only on a free block that starts its fragment (or follows a block just handed
        // out): the constant-time way to the fragment a sequential reader continues into.
        CUnassignedChain::Node* node = nullptr;
    };

    // count fresh blocks of blockSize bytes, the last one of lastSize.
    void Reset(int count, uint32_t blockSize, uint32_t lastSize);
    int Count() const { return count_; }

    // The block's record, made on first use. index must be valid.
    Slot& At(int index);
    // One field of the block's record as it stands, without making the record. Each reads
    // only its own field: the connection holding a block advances its cellsWritten outside
    // the allocator's lock, so copying the whole record would race with it.
    BlockState StateOf(int index) const;
    CUnassignedChain::Node* NodeOf(int index) const;
    BlockEntry EntryOf(int index) const;

private:
    static constexpr int kPageBlocks = 1024;

    Slot Fresh(int index) const;
    const Slot* Made(int index) const;  // nullptr while the record was never made

    std::unordered_map<int, std::unique_ptr<Slot[]>> pages_;
    int count_ = 0;
    uint32_t blockSize_ = 0;
    uint32_t lastSize_ = 0;
};

}  // namespace lumio
