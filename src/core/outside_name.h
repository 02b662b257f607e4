#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/utf8_cut.h"

namespace lumio {

// Longest extension (counted from its '.') a name made of outside text keeps, in bytes. Real
// extensions are far shorter; the rest of such an "extension" is only text after a dot, and it
// must leave room for the fixed base names the engine puts in front of it.
inline constexpr std::size_t kMaxExtensionBytes = 32;

// text without Unicode format characters (general category Cf: direction marks, embeddings,
// overrides and isolates, zero-width characters, tags and the like). They change how a name
// reads without being seen: "clip\u202Egnp.exe.mp4" shows as "clip4pm.exe.png".
std::string WithoutFormatCharacters(std::string_view text);

// name fitted into maxBytes: an extension (from the last '.') longer than kMaxExtensionBytes is
// cut to that length, then the part before it is cut until the whole fits. Cuts fall between
// UTF-8 characters.
std::string FitFileName(std::string_view name, std::size_t maxBytes);

}  // namespace lumio
