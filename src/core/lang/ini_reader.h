#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumio {

// Our reader of initialisation files, matching as the system's profile-string routine does:
// sections "[name]" and keys compare without regard to case, blanks around section names,
// keys and values are trimmed, one pair of surrounding quotes (" or ') is dropped from a value,
// lines starting with ';' are comments, a line without '=' is no key, and only the first
// section of a name is searched. Nothing is cached: every read looks at the file again.

// At most this many characters are returned (the routine's 260-character buffer).
inline constexpr std::size_t kProfileStringMaxChars = 259;

// File bytes as UTF-8 text: a UTF-8 byte order mark is dropped, UTF-16 with a byte order mark
// is converted, invalid UTF-8 becomes U+FFFD.
std::string DecodeIniText(std::string_view bytes);

// The value of key in section of decoded text, uncut; nothing when the section or key is
// missing.
std::optional<std::string> FindIniValue(std::string_view text, std::string_view section,
                                        std::string_view key);

// Every key of decoded text in file order, with its section and value as FindIniValue would
// return them (lines outside any section are left out).
struct IniEntry {
    std::string section;
    std::string key;
    std::string value;
};
std::vector<IniEntry> ListIniEntries(std::string_view text);

// The value from the file, or defaultText when the file, the section or the key is missing;
// either way cut to kProfileStringMaxChars characters.
std::string ReadProfileString(std::string_view section, std::string_view key,
                              std::string_view defaultText, const std::string& filePath);

}  // namespace lumio
