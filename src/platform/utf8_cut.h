#pragma once

#include <cstddef>
#include <string_view>

namespace lumio {

// The longest head of text of at most maxBytes bytes that does not split a UTF-8 sequence. A
// stray continuation byte (one no lead byte claims) counts as a character of its own.
std::string_view Utf8Prefix(std::string_view text, std::size_t maxBytes);

}  // namespace lumio
