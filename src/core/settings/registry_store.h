#pragma once

#include <functional>
#include <string>

#include "core/settings/registry_file.h"

namespace lumio {

// The registry stand-in: one text file (see registry_file.h) per user. Readers see either the
// file before or after a change, never a half-written one: every change rewrites the whole
// file into a temporary file beside it, flushes it to disk and renames it over the old one,
// while an advisory lock on "<file>.lock" keeps other writers (threads or processes) out.
class RegistryStore {
public:
    explicit RegistryStore(std::string filePath);

    // $XDG_CONFIG_HOME/Lumio Software/settings.reg, looked up now.
    static RegistryStore ForCurrentUser();

    const std::string& path() const { return path_; }

    // The stored tree; a missing or unreadable file reads as an empty store.
    RegistryTree Load() const;

    // Loads the tree under the writers' lock, lets edit change it and writes it back when
    // edit returns true. False when edit declined or the store could not be written (the old
    // file then stays as it was).
    bool Update(const std::function<bool(RegistryTree&)>& edit);

private:
    std::string path_;
};

}  // namespace lumio
