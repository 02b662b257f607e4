#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace lumio {

// Longest file name the analysis hands out, in bytes. File systems allow 255; the rest is left
// for the ".lm#" of the partial file and the "(n)" of a taken name.
constexpr std::size_t kMaxVideoFileNameBytes = 240;

// The title as it may stand in a file name: tabs, line breaks and other control characters
// dropped, the nine characters \ / : * ? " < > | and every space replaced by "_".
std::string CleanTitle(const std::string& title);

// prefix + cleaned title + extension by the format-tag table (tag 0: neither prefix nor
// extension). Always one safe name: never empty, "." or "..", never over
// kMaxVideoFileNameBytes (the title is cut at a whole UTF-8 character).
std::string BuildVideoFileName(const std::string& title, int32_t formatTag);

}  // namespace lumio
