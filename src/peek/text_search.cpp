/*
 * Byte-level text helpers for the page parsers: an ASCII case-insensitive find, an ASCII
 * lower-case copy and a single-pass replace. TakeBetween pairs the case-free find with an exact
 * search for the end and then cuts the page.
 */
#include "peek/text_search.h"

namespace lumio::peek {
namespace {

char LowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

std::size_t FindNoCase(std::string_view text, std::string_view marker, std::size_t from) {
    // Written as a subtraction so that from + marker.size() cannot overflow; a from past the end,
    // or a marker longer than what remains, finds nothing.
    if (from > text.size() || marker.size() > text.size() - from) {
        return std::string_view::npos;
    }
    if (marker.empty()) {
        return from;
    }
    const char first = LowerAscii(marker[0]);
    // last is the final index at which the marker still fits; with a 10-byte text and a 3-byte
    // marker, i runs up to 7.
    const std::size_t last = text.size() - marker.size();
    for (std::size_t i = from; i <= last; ++i) {
        if (LowerAscii(text[i]) != first) {
            continue;
        }
        std::size_t k = 1;
        while (k < marker.size() && LowerAscii(text[i + k]) == LowerAscii(marker[k])) {
            ++k;
        }
        if (k == marker.size()) {
            return i;
        }
    }
    return std::string_view::npos;
}

std::string AsciiLower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        c = LowerAscii(c);
    }
    return out;
}

std::string ReplaceAll(std::string_view text, std::string_view from, std::string_view to) {
    if (from.empty()) {
        return std::string(text);
    }
    std::string out;
    out.reserve(text.size());
    std::size_t start = 0;
    for (std::size_t hit = text.find(from); hit != std::string_view::npos;
         hit = text.find(from, start)) {
        out.append(text, start, hit - start);
        out.append(to);
        start = hit + from.size();
    }
    out.append(text, start);
    return out;
}

bool TakeBetween(std::string& page, std::string_view marker, std::string_view end,
                 std::string& found) {
    const std::size_t at = FindNoCase(page, marker);
    if (at == std::string::npos) {
        return false;
    }
    const std::size_t start = at + marker.size();
    const std::size_t stop = page.find(end, start);
    if (stop == std::string::npos) {
        return false;
    }
    found = page.substr(start, stop - start);
    // Erasing through stop + 1 also drops end's first character; for a longer end, the rest of it
    // stays at the page's start.
    page.erase(0, stop + 1);
    return true;
}

}  // namespace lumio::peek
