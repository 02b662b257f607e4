#pragma once

#include <string_view>

namespace lumio {

// The ASCII white space that files and headers pad their values with.
constexpr std::string_view kBlanks = " \t\r\n\v\f";

inline bool IsBlank(char c) {
    return kBlanks.find(c) != std::string_view::npos;
}

inline std::string_view TrimTrailingBlanks(std::string_view text) {
    while (!text.empty() && IsBlank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// text without blanks at either end.
inline std::string_view TrimBlanks(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) {
        text.remove_prefix(1);
    }
    return TrimTrailingBlanks(text);
}

}  // namespace lumio
