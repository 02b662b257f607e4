#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/settings/registry_key.h"
#include "core/settings/registry_store.h"

namespace lumio {

// Single-value helpers on an open key. The read operations always succeed: a missing (or
// wrongly typed) value yields the default, which is then written back.
class CLMRegistryObject {
public:
    static bool ReadDword(RegistryKey& key, std::string_view name, uint32_t& out,
                          uint32_t defaultValue);
    static bool ReadString(RegistryKey& key, std::string_view name, std::string& out,
                           std::string_view defaultValue);
    static bool ReadBinary(RegistryKey& key, std::string_view name, std::string& out,
                           std::string_view defaultValue);

    static bool WriteDword(RegistryKey& key, std::string_view name, uint32_t value);
    static bool WriteString(RegistryKey& key, std::string_view name, std::string_view value);
    // False without writing for empty data.
    static bool WriteBinary(RegistryKey& key, std::string_view name, std::string_view bytes);
};

// The key and value that hold the installation identifier.
inline constexpr std::string_view kInstallationIdKey = "Software\\Lumio Software\\Lumivex";
inline constexpr std::string_view kInstallationIdValue = "g";

// The identifier the update check sends: created on first use (a random version 4 UUID in
// upper-case registry text form without braces, 36 characters) and kept from then on.
std::string GetInstallationId(const RegistryStore& store);
std::string GetInstallationId();

// A fresh random RFC 4122 version 4 UUID, "XXXXXXXX-XXXX-4XXX-YXXX-XXXXXXXXXXXX".
std::string NewRandomUuid();

}  // namespace lumio
