// How the chain hands out blocks while a reader follows the download in file order.

#include "download/unassigned_chain.h"

namespace lumio {

bool CUnassignedChain::AssignOneBlock_InOrder(Node*& node, int& index, int run) {
    node = nullptr;
    for (Node* n = first_; n != nullptr; n = n->next) {
        if (n->active == 0) {
            // Nobody reads towards it: its front is the lowest block to be had.
            TakeFrontOfFreeRun(n, node, index);
            return true;
        }
        if (n->last - n->first + 1 > run) {
            // The reader at its front keeps `run` blocks; the newcomer starts right after.
            index = n->first + run;
            if (index < n->last) {
                Node* tail = NewNode(index + 1, n->last, 1);
                if (tail == nullptr) {
                    return false;
                }
                LinkAfter(tail, n);
                node = tail;
            }
            n->last = index - 1;
            return true;
        }
    }
    // Every free block is among some reader's next few: the lowest run's far end.
    Node* lowest = first_;
    if (lowest == nullptr) {
        return false;
    }
    index = lowest->last--;
    if (lowest->first > lowest->last) {
        Remove(lowest);
    }
    return true;
}

}  // namespace lumio
