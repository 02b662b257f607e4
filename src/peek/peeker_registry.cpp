/*
 * Keeps the live peekers in a list, in creation order, and in a map keyed by each peeker's
 * address, all under one mutex. Add and Remove bracket a peeker's life, and the cancel calls walk
 * the list.
 */
#include "peek/peeker_registry.h"

#include "peek/html_peeker.h"

namespace lumio {

PeekerRegistry& PeekerRegistry::Instance() {
    static PeekerRegistry registry;
    return registry;
}

void PeekerRegistry::Add(CHTMLPeeker& peeker) {
    std::lock_guard lock(mutex_);
    peeker.registryKey = reinterpret_cast<uintptr_t>(&peeker);
    peeker.registryNode = live_.insert(live_.end(), &peeker);
    peeker.registered = true;
    byKey_[peeker.registryKey] = &peeker;
}

void PeekerRegistry::Remove(CHTMLPeeker& peeker) {
    std::lock_guard lock(mutex_);
    // Cancel runs before the registered check, so a peeker that CancelAllAndClear already took out
    // is still cancelled here.
    peeker.Cancel();
    if (!peeker.registered) {
        return;  // already taken out by CancelAllAndClear
    }
    byKey_.erase(peeker.registryKey);
    live_.erase(peeker.registryNode);
    peeker.registered = false;
}

void PeekerRegistry::CancelAll() {
    std::lock_guard lock(mutex_);
    for (CHTMLPeeker* peeker : live_) {
        peeker->Cancel();
    }
}

void PeekerRegistry::CancelAllAndClear() {
    std::lock_guard lock(mutex_);
    while (!live_.empty()) {
        CHTMLPeeker* peeker = live_.front();
        // registered is cleared here, so a later Remove skips erasing a list node that is already
        // gone.
        live_.pop_front();
        peeker->registered = false;
        peeker->Cancel();
    }
    byKey_.clear();
}

std::size_t PeekerRegistry::Count() const {
    std::lock_guard lock(mutex_);
    return live_.size();
}

}  // namespace lumio
