/*
 * Removes Unicode format characters from outside text, and fits names made from it into a byte
 * limit. Removal decodes UTF-8 sequences, drops those in the Cf ranges and copies everything else
 * byte for byte. Fitting first caps the extension, then cuts the base to the bytes left, with
 * Utf8Prefix making each cut.
 */
#include "core/outside_name.h"

#include <algorithm>
#include <array>

#include "platform/path_parts.h"

namespace lumio {
namespace {

// Both ends are inclusive.
struct CodeRange {
    char32_t first;
    char32_t last;
};

// Unicode general category Cf.
constexpr std::array<CodeRange, 21> kFormatCharacters = {{
    {0x00AD, 0x00AD},   {0x0600, 0x0605},   {0x061C, 0x061C},   {0x06DD, 0x06DD},
    {0x070F, 0x070F},   {0x0890, 0x0891},   {0x08E2, 0x08E2},   {0x180E, 0x180E},
    {0x200B, 0x200F},   {0x202A, 0x202E},   {0x2060, 0x2064},   {0x2066, 0x206F},
    {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},   {0x110BD, 0x110BD}, {0x110CD, 0x110CD},
    {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0001, 0xE0001},
    {0xE0020, 0xE007F},
}};

// A linear scan over the ranges, in table order.
bool IsFormatCharacter(char32_t c) {
    for (const CodeRange& range : kFormatCharacters) {
        if (c >= range.first && c <= range.last) {
            return true;
        }
    }
    return false;
}

bool IsContinuation(unsigned char byte) {
    return (byte & 0xC0) == 0x80;
}

// The well-formed UTF-8 sequence at text[at]: its length and code point, or length 0.
std::size_t DecodeAt(std::string_view text, std::size_t at, char32_t& code) {
    // ASCII and continuation bytes give length 0. Only the lead and continuation bits are checked
    // here.
    const auto lead = static_cast<unsigned char>(text[at]);
    const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
    if (length == 0 || at + length > text.size()) {
        return 0;
    }
    // The mask keeps 5, 4 or 3 lead bits. For example E2 80 AE gives 2, then 0x80, then 0x202E.
    code = lead & (0x3F >> (length - 1));
    for (std::size_t i = 1; i < length; ++i) {
        const auto byte = static_cast<unsigned char>(text[at + i]);
        if (!IsContinuation(byte)) {
            return 0;
        }
        code = (code << 6) | (byte & 0x3F);
    }
    return length;
}

}  // namespace

std::string WithoutFormatCharacters(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        char32_t code = 0;
        const std::size_t length = DecodeAt(text, i, code);
        // A byte that starts no sequence, ASCII included, is copied unchanged and the scan moves
        // one byte on.
        if (length == 0) {
            out += text[i++];
            continue;
        }
        if (!IsFormatCharacter(code)) {
            // Kept characters are copied as their original bytes, not re-encoded.
            out.append(text.substr(i, length));
        }
        i += length;
    }
    return out;
}

std::string FitFileName(std::string_view name, std::size_t maxBytes) {
    std::string_view base = platform::WithoutExtension(name);
    std::string_view extension = platform::ExtensionWithDot(name);
    // Capping at maxBytes as well keeps the extension alone from going over the limit.
    extension = Utf8Prefix(extension, std::min(kMaxExtensionBytes, maxBytes));
    // The base gets what is left. For example "clip.mp4" with maxBytes 6 keeps ".mp4" and cuts the
    // base to "cl".
    base = Utf8Prefix(base, maxBytes - extension.size());
    std::string out(base);
    out.append(extension);
    return out;
}

}  // namespace lumio
