#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace lumio {

// UTF-8 helpers for texts the user sees: language files count characters, not bytes.

// The text with every invalid UTF-8 sequence (stray byte, overlong form, surrogate, beyond
// U+10FFFF, cut-off sequence) replaced by U+FFFD.
std::string SanitizeUtf8(std::string_view text);

// UTF-16 little- or big-endian code units to UTF-8; unpaired surrogates become U+FFFD and an
// odd last byte is dropped.
std::string Utf16ToUtf8(std::string_view bytes, bool bigEndian);

// The first maxCodePoints code points of valid UTF-8 text (never a split sequence).
std::string CutToCodePoints(std::string_view text, std::size_t maxCodePoints);

// Equality without regard to case: ASCII, Latin-1, Latin Extended-A, Greek and Cyrillic
// letters fold to lower case; other characters compare as they are.
bool EqualsIgnoringCase(std::string_view a, std::string_view b);

}  // namespace lumio
