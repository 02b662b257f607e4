/*
 * Typed read and write helpers on an open RegistryKey, plus the installation identifier kept in
 * the store. Each Read call queries the key. When the value is missing or of another type, it
 * hands out the default and writes it back through the matching Write call. GetInstallationId
 * builds on these: it reads the stored text and, when that is empty, makes a fresh UUID with
 * NewRandomUuid and stores it.
 */
#include "core/settings/registry_object.h"

#include <sodium.h>

#include <array>
#include <cstdio>
#include <optional>

namespace lumio {

bool CLMRegistryObject::ReadDword(RegistryKey& key, std::string_view name, uint32_t& out,
                                  uint32_t defaultValue) {
    const auto value = key.Query(name);
    // A value of another type, or a Dword whose data is not 4 bytes, gives nothing and so falls
    // back to the default.
    const auto number = value ? value->AsDword() : std::nullopt;
    if (number) {
        out = *number;
    } else {
        out = defaultValue;
        // The default is handed out and true returned whether or not writing it back succeeds.
        WriteDword(key, name, defaultValue);
    }
    return true;
}

bool CLMRegistryObject::ReadString(RegistryKey& key, std::string_view name, std::string& out,
                                   std::string_view defaultValue) {
    const auto value = key.Query(name);
    if (value && value->type == RegistryType::String) {
        out = value->data;
    } else {
        out = defaultValue;
        WriteString(key, name, defaultValue);
    }
    return true;
}

bool CLMRegistryObject::ReadBinary(RegistryKey& key, std::string_view name, std::string& out,
                                   std::string_view defaultValue) {
    const auto value = key.Query(name);
    if (value && value->type == RegistryType::Binary) {
        out = value->data;
    } else {
        out = defaultValue;
        // An empty default is not stored, because WriteBinary refuses empty data.
        WriteBinary(key, name, defaultValue);
    }
    return true;
}

bool CLMRegistryObject::WriteDword(RegistryKey& key, std::string_view name, uint32_t value) {
    return key.Set(name, RegistryValue::FromDword(value));
}

bool CLMRegistryObject::WriteString(RegistryKey& key, std::string_view name,
                                    std::string_view value) {
    return key.Set(name, RegistryValue::FromString(std::string(value)));
}

bool CLMRegistryObject::WriteBinary(RegistryKey& key, std::string_view name,
                                    std::string_view bytes) {
    if (bytes.empty()) {
        return false;
    }
    return key.Set(name, RegistryValue::FromBinary(std::string(bytes)));
}

std::string NewRandomUuid() {
    // If libsodium cannot start, the result is an empty string.
    if (sodium_init() < 0) {
        return {};
    }
    std::array<unsigned char, 16> bytes{};
    randombytes_buf(bytes.data(), bytes.size());
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0f) | 0x40);  // version 4
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3f) | 0x80);  // RFC 4122 variant
    char text[40];
    // Sixteen bytes as 32 upper-case hex digits in 8-4-4-4-12 groups: 36 characters plus the
    // terminator, within the 40-byte buffer.
    std::snprintf(text, sizeof text,
                  "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", bytes[0],
                  bytes[1], bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7], bytes[8],
                  bytes[9], bytes[10], bytes[11], bytes[12], bytes[13], bytes[14], bytes[15]);
    return text;
}

namespace {

std::optional<RegistryKey> OpenOrCreate(const RegistryStore& store) {
    auto key = RegistryKey::Open(store, kInstallationIdKey);
    return key ? key : RegistryKey::Create(store, kInstallationIdKey);
}

}  // namespace

std::string GetInstallationId(const RegistryStore& store) {
    std::string id;
    if (auto key = OpenOrCreate(store)) {
        // A missing value makes ReadString store the empty default; the fresh identifier below
        // then replaces it.
        CLMRegistryObject::ReadString(*key, kInstallationIdValue, id, "");
    }
    if (!id.empty()) {
        return id;
    }
    id = NewRandomUuid();
    // When the key can be neither opened nor created, the new identifier is returned without being
    // stored, so the next call makes another.
    if (auto key = OpenOrCreate(store)) {
        CLMRegistryObject::WriteString(*key, kInstallationIdValue, id);
    }
    return id;
}

std::string GetInstallationId() {
    return GetInstallationId(RegistryStore::ForCurrentUser());
}

}  // namespace lumio
