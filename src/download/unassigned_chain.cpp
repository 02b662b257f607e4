/*
 * Keeps a download's free blocks as a doubly linked list of fragments in block order, with node
 * and inactive counts that LinkAfter and Remove keep in step. Blocks leave through
 * AssignedOneBlock, when a reader continues into an active fragment, or through
 * AssignOneBlock_FastMode, which takes an inactive fragment's front or splits the largest one.
 * Returned blocks come back through the UnassignOneBlock_ variants, which insert a node, extend a
 * neighbour or merge two fragments. Their checks fail before any link or bound changes.
 */
#include "download/unassigned_chain.h"

#include <new>

#include "platform/trace.h"

namespace lumio {

namespace {
constexpr char kClass[] = "CUnassignedChain";
// A split never places a newcomer further than this many blocks into a fragment.
constexpr int kMaxSplitDistance = 512;
// The least a newcomer takes off a run that a connection is reading.
constexpr int kMinSplitBlocks = 2;
}  // namespace

CUnassignedChain::~CUnassignedChain() {
    while (first_ != nullptr) {
        Node* next = first_->next;
        delete first_;
        first_ = next;
    }
}

// Nothrow new turns running out of memory into nullptr, which the callers pass on as a failed
// result.
CUnassignedChain::Node* CUnassignedChain::NewNode(int first, int last, int active) {
    Node* node = new (std::nothrow) Node;
    if (node == nullptr) {
        return nullptr;
    }
    node->first = first;
    node->last = last;
    node->active = active;
    return node;
}

// Fixes both neighbours and the list ends, and counts the node as inactive from its flag at link
// time.
void CUnassignedChain::LinkAfter(Node* node, Node* after) {
    node->prev = after;
    node->next = after != nullptr ? after->next : first_;
    if (node->next != nullptr) {
        node->next->prev = node;
    } else {
        last_ = node;
    }
    if (after != nullptr) {
        after->next = node;
    } else {
        first_ = node;
    }
    ++nodeCount_;
    if (node->active == 0) {
        ++inactiveCount_;
    }
}

// The inactive count drops by the flag's current value, so whoever changes a linked node's flag
// must adjust the count at that moment, as AttachtoNext and TakeFrontOfFreeRun do.
void CUnassignedChain::Remove(Node* node) {
    if (node->prev != nullptr) {
        node->prev->next = node->next;
    } else {
        first_ = node->next;
    }
    if (node->next != nullptr) {
        node->next->prev = node->prev;
    } else {
        last_ = node->prev;
    }
    --nodeCount_;
    if (node->active == 0) {
        --inactiveCount_;
    }
    delete node;
}

CUnassignedChain::Node* CUnassignedChain::InsertTail(int first, int last) {
    if (last < first) {
        platform::Trace(kClass, "InsertTail", 1);
        return nullptr;
    }
    Node* node = NewNode(first, last, 0);
    if (node == nullptr) {
        platform::Trace(kClass, "InsertTail", 2);
        return nullptr;
    }
    LinkAfter(node, last_);
    return node;
}

CUnassignedChain::Node* CUnassignedChain::UnassignOneBlock_Insert(int index) {
    Node* node = NewNode(index, index, 0);
    if (node == nullptr) {
        platform::Trace(kClass, "UnassignOneBlock_Insert", 1);
        return nullptr;
    }
    Node* before = nullptr;
    // Stops at the first fragment starting past index: with [0-3] and [8-9], index 5 links after
    // [0-3].
    for (Node* n = first_; n != nullptr && n->first <= index; n = n->next) {
        before = n;
    }
    LinkAfter(node, before);
    return node;
}

void CUnassignedChain::UnassignOneBlock_AttachtoPre(int index) {
    Node* before = nullptr;
    // Finds the last fragment starting below index; for example, index 4 turns [0-3] into [0-4].
    for (Node* n = first_; n != nullptr && n->first < index; n = n->next) {
        before = n;
    }
    if (before == nullptr) {
        platform::Trace(kClass, "UnassignOneBlock_AttachtoPre", 1);
        return;
    }
    if (before->last != index - 1) {
        platform::Trace(kClass, "UnassignOneBlock_AttachtoPre", 2);
        return;
    }
    before->last = index;
}

CUnassignedChain::Node* CUnassignedChain::UnassignOneBlock_AttachtoNext(Node* node, int index) {
    if (node == nullptr) {
        platform::TraceRaw("UnassignOneBlock_AttachtoNext-1\r\n");
        return nullptr;
    }
    if (node->first != index + 1) {
        platform::TraceRaw("UnassignOneBlock_AttachtoNext-2\r\n");
        return nullptr;
    }
    node->first = index;
    // Nobody reads towards a fragment that starts with a returned block: a newcomer takes it.
    if (node->active != 0) {
        node->active = 0;
        ++inactiveCount_;
    }
    return node;
}

void CUnassignedChain::UnassignOneBlock_Join(int index, Node* node) {
    if (node == nullptr) {
        platform::Trace(kClass, "UnassignOneBlock_Join", 1);
        return;
    }
    Node* before = node->prev;
    if (before == nullptr) {
        platform::Trace(kClass, "UnassignOneBlock_Join", 2);
        return;
    }
    // Only a block that closes a one-block gap merges: [0-3], index 4 and [5-9] become [0-9], and
    // node is freed.
    if (before->last != index - 1 || node->first != index + 1) {
        platform::Trace(kClass, "UnassignOneBlock_Join", 3);
        return;
    }
    if (node->active == 0) {
        platform::Trace(kClass, "UnassignOneBlock_Join", 4);
    }
    // The merged fragment keeps the left one's flag; Remove takes node's flag off the counts.
    before->last = node->last;
    Remove(node);
}

bool CUnassignedChain::AssignedOneBlock(Node*& node, int index) {
    // The block must be the front of an active fragment, where its reader stands.
    if (node == nullptr || node->active == 0 || node->first != index) {
        platform::Trace(kClass, "AssignedOneBlock", 2);
        return false;
    }
    ++node->first;
    if (node->first > node->last) {
        Remove(node);
        node = nullptr;
    }
    return true;
}

CUnassignedChain::Node* CUnassignedChain::GetInactiveCell() const {
    if (inactiveCount_ == 0) {
        return nullptr;
    }
    for (Node* n = first_; n != nullptr; n = n->next) {
        if (n->active == 0) {
            return n;
        }
    }
    return nullptr;
}

CUnassignedChain::Node* CUnassignedChain::FindLargestFragment() const {
    Node* largest = nullptr;
    for (Node* n = first_; n != nullptr; n = n->next) {
        if (largest == nullptr || n->last - n->first > largest->last - largest->first) {
            largest = n;
        }
    }
    return largest;
}

void CUnassignedChain::TakeFrontOfFreeRun(Node* run, Node*& node, int& index) {
    index = run->first++;
    // Set before the Remove below, so that Remove does not count the run off the inactive total a
    // second time.
    run->active = 1;
    --inactiveCount_;
    if (run->first > run->last) {
        Remove(run);
    } else {
        node = run;
    }
}

bool CUnassignedChain::AssignOneBlock_FastMode(Node*& node, int& index) {
    node = nullptr;
    index = -1;
    if (Node* inactive = GetInactiveCell(); inactive != nullptr) {
        TakeFrontOfFreeRun(inactive, node, index);
        return true;
    }
    // No free run is left: every fragment is the run a reading connection's open response
    // continues into. The newcomer takes its far half, which that reader then never reaches.
    Node* largest = FindLargestFragment();
    if (largest == nullptr) {
        platform::TraceRaw("CUnassignedChain::AssignOneBlock_FastMode-no Fragments\r\n");
        return false;
    }
    const int count = largest->last - largest->first + 1;
    // Worked: [20-29] gives count 10 and half 5, so the newcomer gets block 25, [26-29] becomes
    // its active tail and the reader keeps [20-24]; above 1024 blocks, half stays 512.
    const int half = count > 2 * kMaxSplitDistance ? kMaxSplitDistance : count / 2;
    // A run of one or two blocks returns true with index still -1: nothing is taken this time.
    if (count - half < kMinSplitBlocks) {
        // A smaller half would cost a request of its own for what the reader brings in anyway.
        return true;
    }
    index = largest->first + half;
    // When the newcomer gets the run's last block, no tail is left and node stays nullptr.
    if (index < largest->last) {
        Node* tail = NewNode(index + 1, largest->last, 1);
        if (tail == nullptr) {
            index = -1;
            return false;
        }
        LinkAfter(tail, largest);
        node = tail;
    }
    largest->last = index - 1;
    if (largest->last < largest->first) {
        Remove(largest);
    }
    return true;
}

// Copies bounds and flags only, so the snapshot does not change when the chain does.
std::vector<CUnassignedChain::Fragment> CUnassignedChain::Fragments() const {
    std::vector<Fragment> out;
    for (const Node* n = first_; n != nullptr; n = n->next) {
        out.push_back({n->first, n->last, n->active});
    }
    return out;
}

}  // namespace lumio
