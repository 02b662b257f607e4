#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace lumio {

// Length of the standard padded Base64 text of size bytes.
size_t Base64EncodedLength(size_t size);

// Standard Base64 (RFC 4648 alphabet, "=" padding, no line breaks) of bytes into out. When the
// text would be longer than capacity characters, returns false and leaves out unchanged.
bool Base64Encode(std::string_view bytes, size_t capacity, std::string& out);

}  // namespace lumio
