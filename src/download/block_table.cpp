/*
 * Keeps per-block slots in pages of 1024 blocks, made on first At in a hash map. Read-only lookups
 * fall back to Fresh defaults without making a page.
 */
#include "download/block_table.h"

namespace lumio {

void BlockTable::Reset(int count, uint32_t blockSize, uint32_t lastSize) {
    // Dropping the pages ends the validity of every slot pointer handed out before.
    pages_.clear();
    count_ = count;
    blockSize_ = blockSize;
    lastSize_ = lastSize;
}

BlockTable::Slot BlockTable::Fresh(int index) const {
    Slot slot;
    // Only the last index gets lastSize_; every other index gets blockSize_.
    slot.entry.size = index == count_ - 1 ? lastSize_ : blockSize_;
    return slot;
}

BlockTable::Slot& BlockTable::At(int index) {
    // For example, index 2050 lies in page 2, slot 2.
    const int page = index / kPageBlocks;
    auto& made = pages_[page];
    if (!made) {
        made = std::make_unique<Slot[]>(kPageBlocks);
        for (int i = 0; i < kPageBlocks; ++i) {
            made[i] = Fresh(page * kPageBlocks + i);
        }
    }
    return made[index % kPageBlocks];
}

const BlockTable::Slot* BlockTable::Made(int index) const {
    const auto found = pages_.find(index / kPageBlocks);
    return found == pages_.end() ? nullptr : &found->second[index % kPageBlocks];
}

BlockState BlockTable::StateOf(int index) const {
    const Slot* slot = Made(index);
    return slot == nullptr ? kBlockUnassigned : slot->state;
}

CUnassignedChain::Node* BlockTable::NodeOf(int index) const {
    const Slot* slot = Made(index);
    return slot == nullptr ? nullptr : slot->node;
}

BlockEntry BlockTable::EntryOf(int index) const {
    const Slot* slot = Made(index);
    return slot == nullptr ? Fresh(index).entry : slot->entry;
}

}  // namespace lumio
