#pragma once

#include <cstdint>
#include <list>
#include <mutex>
#include <unordered_map>

namespace lumio {

class CHTMLPeeker;

// All live site peekers, so that STOP and program exit can cancel every running analysis.
// Registering, unregistering and cancelling happen under one lock, so a peeker is never
// cancelled after it has left the registry.
class PeekerRegistry {
public:
    // The one process-wide registry.
    static PeekerRegistry& Instance();

    void Add(CHTMLPeeker& peeker);
    // Cancels the peeker's fetch and removes it, under the lock.
    void Remove(CHTMLPeeker& peeker);

    // Cancel on every registered peeker, in creation order.
    void CancelAll();
    // Takes the peekers out one by one, cancelling each, and empties the map.
    void CancelAllAndClear();

    std::size_t Count() const;

private:
    mutable std::mutex mutex_;
    std::unordered_map<uintptr_t, CHTMLPeeker*> byKey_;
    std::list<CHTMLPeeker*> live_;
};

}  // namespace lumio
