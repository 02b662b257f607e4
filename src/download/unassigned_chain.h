#pragma once

#include <vector>

namespace lumio {

// The free blocks of a download as an ordered list of fragments (runs of consecutive free
// blocks). A fragment is "active" while a connection holding the block just before it will
// read on into it; newcomers prefer inactive fragments so they never race such a reader.
// Called only by the block allocator, under its lock.
class CUnassignedChain {
public:
    struct Node {
        int active = 0;
        int first = 0;
        int last = 0;  // inclusive
        Node* prev = nullptr;
        Node* next = nullptr;
    };

    CUnassignedChain() = default;
    ~CUnassignedChain();
    CUnassignedChain(const CUnassignedChain&) = delete;
    CUnassignedChain& operator=(const CUnassignedChain&) = delete;

    // Appends an inactive fragment; nullptr when last < first or memory ran out.
    Node* InsertTail(int first, int last);

    // The four ways a block given back rejoins the chain (see CBlockAllocator::UnassignBlock).
    // Each returns the node the block itself must carry afterwards (or nullptr).
    Node* UnassignOneBlock_Insert(int index);
    void UnassignOneBlock_AttachtoPre(int index);
    Node* UnassignOneBlock_AttachtoNext(Node* node, int index);
    void UnassignOneBlock_Join(int index, Node* node);

    // Takes the first block of the active fragment `node` (a reader continuing into it).
    // Returns false when the node does not fit; otherwise `node` becomes the fragment's node
    // for the following block, or nullptr when the fragment was used up and freed.
    bool AssignedOneBlock(Node*& node, int index);

    // Picks a block for a connection that must start elsewhere: the front of a free run nobody
    // reads towards, else the far half of the largest run a connection reads towards, when
    // that half is at least two blocks. index is -1 when nothing may be taken now; false when
    // the chain is inconsistent. `node` is the node the following block must carry (nullptr
    // for none).
    bool AssignOneBlock_FastMode(Node*& node, int& index);
    // The same while a reader follows the download in file order: the lowest free block that
    // leaves every reading connection at least `run` blocks of its own (see
    // unassigned_chain_in_order.cpp).
    bool AssignOneBlock_InOrder(Node*& node, int& index, int run);

    Node* GetInactiveCell() const;
    Node* FindLargestFragment() const;

    const Node* First() const { return first_; }
    int NodeCount() const { return nodeCount_; }
    int InactiveCount() const { return inactiveCount_; }

    struct Fragment {
        int first;
        int last;
        int active;
        bool operator==(const Fragment&) const = default;
    };
    // A snapshot in list order, for diagnostics and tests.
    std::vector<Fragment> Fragments() const;

private:
    Node* NewNode(int first, int last, int active);
    void LinkAfter(Node* node, Node* after);  // after == nullptr: at the front
    void Remove(Node* node);                  // unlinks and frees
    // Hands out the front block of a free run, which a connection now reads towards.
    void TakeFrontOfFreeRun(Node* run, Node*& node, int& index);

    Node* first_ = nullptr;
    Node* last_ = nullptr;
    int nodeCount_ = 0;
    int inactiveCount_ = 0;
};

}  // namespace lumio
