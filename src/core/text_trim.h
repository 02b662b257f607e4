#pragma once

#include <string_view>

namespace lumio {

// The ASCII white space that files and headers pad their values with.
constexpr std::string_view kBlanks = " \t\r\n\v\f";
// The blanks HTTP allows around a header value, and the ones a file name loses at its ends.
constexpr std::string_view kSpaceAndTab = " \t";

inline bool IsBlank(char c, std::string_view blanks = kBlanks) {
    return blanks.find(c) != std::string_view::npos;
}

inline std::string_view TrimLeadingBlanks(std::string_view text,
                                          std::string_view blanks = kBlanks) {
    while (!text.empty() && IsBlank(text.front(), blanks)) {
        text.remove_prefix(1);
    }
    return text;
}

inline std::string_view TrimTrailingBlanks(std::string_view text,
                                           std::string_view blanks = kBlanks) {
    while (!text.empty() && IsBlank(text.back(), blanks)) {
        text.remove_suffix(1);
    }
    return text;
}

// text without blanks at either end.
inline std::string_view TrimBlanks(std::string_view text, std::string_view blanks = kBlanks) {
    return TrimTrailingBlanks(TrimLeadingBlanks(text, blanks), blanks);
}

}  // namespace lumio
