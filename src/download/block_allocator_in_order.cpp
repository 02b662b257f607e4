// The allocator's in-order mode, for a download that a conversion reads while it arrives.

#include "download/block_allocator.h"
#include "platform/trace.h"

namespace lumio {

namespace {
// Blocks a connection is left to read on its open response before a newcomer starts behind
// them: each jump costs a request, and the blocks not yet readable at the file's front are
// at most about this many per connection.
constexpr int kInOrderRun = 2;
}  // namespace

int CNewBlockAllocator::AssignOneBlock_InOrder(int preferred) {
    // A connection whose response runs on into a free block keeps it: the blocks before it
    // are either done or another connection's few.
    if (IsUnassigned(preferred)) {
        return AssignOneBlock_FastMode(preferred);
    }
    CUnassignedChain::Node* node = nullptr;
    int index = -1;
    if (!chain_->AssignOneBlock_InOrder(node, index, kInOrderRun)) {
        platform::Trace("CNewBlockAllocator", "AssignOneBlock_InOrder", -1);
        return -1;
    }
    TakeBlock(index, node, true);
    return index;
}

}  // namespace lumio
