#include "net/url_string.h"

#include <string_view>

namespace lumio {

namespace {

constexpr std::string_view kUnsafe = "%\"<>#{}|\\^~[]`";
constexpr std::string_view kReserved = "$&+,./:;=?@-_!*()'";
constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";  // U+FFFD

int HexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

// The byte of the escape at text[at] ("%XY"), or -1 when there is none.
int EscapeAt(const std::string& text, size_t at) {
    if (at + 2 >= text.size() || text[at] != '%') {
        return -1;
    }
    const int high = HexValue(text[at + 1]);
    const int low = HexValue(text[at + 2]);
    return high < 0 || low < 0 ? -1 : high * 16 + low;
}

// The first character that the bytes lead, follow (and a terminating zero) give as UTF-8.
// A valid two-byte sequence re-encodes to itself; a lone ASCII byte is its own character.
std::string FirstCharacter(int lead, int follow) {
    if (lead < 0x80) {
        return std::string(1, static_cast<char>(lead));
    }
    if (lead >= 0xC2 && lead <= 0xDF && follow >= 0x80 && follow <= 0xBF) {
        return {static_cast<char>(lead), static_cast<char>(follow)};
    }
    return std::string(kReplacementCharacter);
}

bool InSet(std::string_view set, int byte) {
    return byte < 0x80 && set.find(static_cast<char>(byte)) != std::string_view::npos;
}

}  // namespace

std::string CURLString::Decode(std::string text) const {
    std::string out;
    out.reserve(text.size());
    size_t pos = 0;
    for (size_t at = text.find('%'); at != std::string::npos; at = text.find('%', pos)) {
        out.append(text, pos, at - pos);
        const int v = EscapeAt(text, at);
        if (v < 0) {
            out += '%';
            pos = at + 1;
        } else if (v < 0x1F || v == 0x7F || InSet(kUnsafe, v) || InSet(kReserved, v)) {
            out += static_cast<char>(v);
            pos = at + 3;
        } else if (const int w = EscapeAt(text, at + 3); w >= 0) {
            out += FirstCharacter(v, w);
            pos = at + 6;
        } else {
            out += '%';
            pos = at + 1;
        }
    }
    out.append(text, pos, std::string::npos);
    return out;
}

}  // namespace lumio
