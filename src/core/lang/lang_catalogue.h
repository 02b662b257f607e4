#pragma once

#include <span>
#include <string>
#include <string_view>

namespace lumio {

// One text of the message catalogue: its section and key in a language file and the built-in
// English text used when the active file lacks it. Keys are spelled exactly as the program
// asks for them (two end with a blank).
struct CatalogueEntry {
    std::string_view section;
    std::string_view key;
    std::string_view text;
};

// The whole built-in English catalogue, in file order (by section).
std::span<const CatalogueEntry> BuiltInCatalogue();

// The built-in text of section/key (matched exactly); empty for a key the catalogue lacks.
std::string_view BuiltInText(std::string_view section, std::string_view key);

// The text of section/key from the active language file, its built-in text as the fallback.
std::string LangText(std::string_view section, std::string_view key);

// Texts with two built-in forms: the key's catalogue text is the first one.
inline constexpr std::string_view kConvertTimeProgressText = "Convert Time: ";
// The display name of a language file that names none of its own is its base name; the active
// file's name falls back to "English".
inline constexpr std::string_view kActiveLanguageFallbackName = "English";

}  // namespace lumio
