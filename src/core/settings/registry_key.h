#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/settings/registry_file.h"
#include "core/settings/registry_store.h"

namespace lumio {

// An open key of the store below HKEY_CURRENT_USER: what a key handle is to the system
// registry. It holds no file open; every call reads or rewrites the store.
class RegistryKey {
public:
    static constexpr std::string_view kCurrentUser = "HKEY_CURRENT_USER";

    // Opens an existing key, e.g. "Software\Lumio Software\Lumivex"; nothing when missing.
    static std::optional<RegistryKey> Open(const RegistryStore& store, std::string_view subKey);
    // Opens the key, creating it (and its parents) when missing; nothing when that fails.
    static std::optional<RegistryKey> Create(const RegistryStore& store, std::string_view subKey);

    std::optional<RegistryValue> Query(std::string_view name) const;
    bool Set(std::string_view name, const RegistryValue& value);
    bool Delete(std::string_view name);

    const std::string& path() const { return path_; }

private:
    RegistryKey(RegistryStore store, std::string path);

    RegistryStore store_;
    std::string path_;
};

}  // namespace lumio
