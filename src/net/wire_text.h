#pragma once

#include <algorithm>
#include <string_view>

namespace lumio {

// Spaces and control characters would split or end a request line, and belong in no host
// name: text holding them came from a mistyped setting or a hostile page and never goes out.
inline bool IsUnsafeOnWire(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte <= 0x20 || byte == 0x7F;
}

// A host name that may be looked up or sent: not empty, nothing unsafe on the wire.
inline bool IsPlausibleHostName(std::string_view host) {
    return !host.empty() && std::none_of(host.begin(), host.end(), IsUnsafeOnWire);
}

// A line read from the wire without its LF or CRLF.
inline std::string_view WithoutLineEnd(std::string_view line) {
    if (!line.empty() && line.back() == '\n') {
        line.remove_suffix(1);
    }
    if (!line.empty() && line.back() == '\r') {
        line.remove_suffix(1);
    }
    return line;
}

}  // namespace lumio
