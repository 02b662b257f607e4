#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace lumio::peek {

// Page markers are ASCII, so an ASCII-only case fold keeps every byte position of the UTF-8
// page: a match found here is cut from the unchanged text at the same offset, and no lower-cased
// copy of the page is ever made.
std::size_t FindNoCase(std::string_view text, std::string_view marker, std::size_t from = 0);

// The ASCII letters of text lower-cased; every other byte unchanged.
std::string AsciiLower(std::string_view text);

// Every occurrence of from replaced by to in one left-to-right pass (replacements are never
// searched again).
std::string ReplaceAll(std::string_view text, std::string_view from, std::string_view to);

// The text between the first marker (any case) and the end text after it, with the page cut to
// what follows the end's first character; nothing (and the page untouched) when either is
// missing.
bool TakeBetween(std::string& page, std::string_view marker, std::string_view end,
                 std::string& found);

}  // namespace lumio::peek
