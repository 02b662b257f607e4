#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lumio {

// Value types of the settings store, numbered as the system registry numbers them.
enum class RegistryType : uint32_t { String = 1, Binary = 3, Dword = 4 };

struct RegistryValue {
    RegistryType type = RegistryType::String;
    // String: UTF-8 text; Dword: 4 bytes little-endian; Binary: the raw bytes.
    std::string data;

    static RegistryValue FromDword(uint32_t value);
    static RegistryValue FromString(std::string text);
    static RegistryValue FromBinary(std::string bytes);
    // The number held by a Dword value; nothing for any other type.
    std::optional<uint32_t> AsDword() const;

    bool operator==(const RegistryValue&) const = default;
};

// The whole store in memory: keys named by their full path ("HKEY_CURRENT_USER\Software\...")
// with their values. Key paths and value names compare without regard to ASCII case, as the
// system registry compares them; a key keeps the spelling it was created with and its values
// keep the order in which they were first written.
class RegistryTree {
public:
    // Both fail (false / nothing) for an invalid path: empty, an empty component ("a\\b"), or
    // a control character anywhere.
    static std::optional<std::string> NormalizeKeyPath(std::string_view path);
    static bool IsValidValueName(std::string_view name);

    bool HasKey(std::string_view path) const;
    // Creates the key and every missing ancestor; true when the key exists afterwards.
    bool CreateKey(std::string_view path);
    const RegistryValue* FindValue(std::string_view path, std::string_view name) const;
    // Creates the key when missing.
    bool SetValue(std::string_view path, std::string_view name, RegistryValue value);
    bool DeleteValue(std::string_view path, std::string_view name);

    struct Key {
        std::string path;
        std::vector<std::pair<std::string, RegistryValue>> values;
    };
    // Keys in a stable order (by folded path), for writing the file.
    const std::map<std::string, Key>& keys() const { return keys_; }

private:
    Key* FindKey(std::string_view path);
    const Key* FindKey(std::string_view path) const;

    std::map<std::string, Key> keys_;
};

// The text layout of the store file (the REGEDIT4 export layout):
//
//   REGEDIT4
//
//   [HKEY_CURRENT_USER\Software\Lumio Software\lumio\OptionsMenu]
//   "Play a sound"=dword:00000001
//   "Corvex Save Dir"="/home/me/Downloads"
//   "blob"=hex:01,02,ff
//
// Parsing never fails: lines it cannot read (damaged, hand-edited, unknown value types) are
// skipped and everything readable is kept.
RegistryTree ParseRegistryText(std::string_view text);
std::string FormatRegistryText(const RegistryTree& tree);

}  // namespace lumio
