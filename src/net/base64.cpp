/*
 * Encodes bytes as padded Base64, three input bytes to four characters per step, and first checks
 * the full length against capacity so that out is assigned only when the whole text fits.
 */
#include "net/base64.h"

#include <cstdint>

namespace lumio {

namespace {
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
}

size_t Base64EncodedLength(size_t size) {
    // Rounds up to whole groups: 4 bytes give (4 + 2) / 3 * 4 = 8 characters, and 0 bytes give 0.
    return (size + 2) / 3 * 4;
}

bool Base64Encode(std::string_view bytes, size_t capacity, std::string& out) {
    const size_t length = Base64EncodedLength(bytes.size());
    if (length > capacity) {
        return false;
    }
    std::string text;
    text.reserve(length);
    for (size_t i = 0; i < bytes.size(); i += 3) {
        const size_t left = bytes.size() - i;
        uint32_t group = static_cast<uint8_t>(bytes[i]) << 16;
        if (left > 1) {
            group |= static_cast<uint8_t>(bytes[i + 1]) << 8;
        }
        if (left > 2) {
            group |= static_cast<uint8_t>(bytes[i + 2]);
        }
        text += kAlphabet[(group >> 18) & 0x3f];
        text += kAlphabet[(group >> 12) & 0x3f];
        // With one byte left in the last group, the last two characters are '='; with two bytes
        // left, only the last one is.
        text += left > 1 ? kAlphabet[(group >> 6) & 0x3f] : '=';
        text += left > 2 ? kAlphabet[group & 0x3f] : '=';
    }
    out = std::move(text);
    return true;
}

}  // namespace lumio
