#pragma once

#include <cstddef>
#include <string_view>

namespace lumio {

// The longest head of text of at most maxBytes bytes that does not split a UTF-8 sequence.
std::string_view Utf8Prefix(std::string_view text, std::size_t maxBytes);

}  // namespace lumio
