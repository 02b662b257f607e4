/*
 * Decodes UTF-8 into code points and encodes them back, with U+FFFD wherever the input is not
 * valid. Sanitizing, cutting and case-blind comparison all walk the text through DecodeOne, which
 * moves a caller-held position forward. UTF-16 input is joined into code points and re-encoded
 * with AppendUtf8.
 */
#include "core/lang/lang_text.h"

namespace lumio {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Expects a code point no higher than U+10FFFF. For example U+00E9 gives 0xC0|3 = 0xC3 and
// 0x80|0x29 = 0xA9.
void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Decodes one code point at text[pos] and advances pos; invalid input yields U+FFFD and
// advances by one byte so that decoding resynchronises at the next byte.
char32_t DecodeOne(std::string_view text, std::size_t& pos) {
    const auto lead = static_cast<unsigned char>(text[pos]);
    std::size_t length = 0;
    char32_t cp = 0;
    char32_t minimum = 0;
    if (lead < 0x80) {
        ++pos;
        return lead;
    } else if ((lead & 0xE0) == 0xC0) {
        // minimum rejects overlong forms. For example C0 80 decodes to 0, which is below 0x80, so
        // it becomes U+FFFD.
        length = 2, cp = lead & 0x1F, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, cp = lead & 0x0F, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, cp = lead & 0x07, minimum = 0x10000;
    } else {
        ++pos;
        return kReplacement;
    }
    // A sequence cut off by the end of the text gives U+FFFD, and the bytes after its lead are
    // decoded again one by one.
    if (pos + length > text.size()) {
        ++pos;
        return kReplacement;
    }
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[pos + i]);
        if ((next & 0xC0) != 0x80) {
            ++pos;
            return kReplacement;
        }
        cp = (cp << 6) | (next & 0x3F);
    }
    // Surrogates encoded directly are rejected here, as are leads F4 90 and up, which would go
    // past U+10FFFF.
    if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++pos;
        return kReplacement;
    }
    pos += length;
    return cp;
}

// Adds 0x20 to capitals of ASCII, Latin-1 (but not the multiplication sign 0xD7), Greek (0x3A2
// skipped) and Cyrillic А–Я. For example Σ 0x3A3 becomes σ 0x3C3.
char32_t FoldCase(char32_t cp) {
    if ((cp >= 'A' && cp <= 'Z') || (cp >= 0xC0 && cp <= 0xDE && cp != 0xD7) ||
        (cp >= 0x391 && cp <= 0x3AB && cp != 0x3A2) || (cp >= 0x410 && cp <= 0x42F)) {
        return cp + 0x20;
    }
    if (cp >= 0x400 && cp <= 0x40F) {
        // The Cyrillic run Ѐ–Џ lies 0x50 below its small forms, so Ё 0x401 becomes ё 0x451.
        return cp + 0x50;
    }
    // Latin Extended-A pairs capital/small letters as even/odd code points, with two runs
    // that are shifted by one.
    if ((cp >= 0x100 && cp <= 0x137) || (cp >= 0x14A && cp <= 0x177)) {
        // Capitals are even here, so Ā 0x100 becomes 0x101 and an odd small letter stays as it is.
        return cp | 1;
    }
    if ((cp >= 0x139 && cp <= 0x148) || (cp >= 0x179 && cp <= 0x17E)) {
        // In these runs capitals are odd, so Ĺ 0x139 becomes ĺ 0x13A.
        return (cp & 1) ? cp + 1 : cp;
    }
    if (cp == 0x178) {
        return 0xFF;
    }
    return cp;
}

}  // namespace

std::string SanitizeUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // DecodeOne always advances by at least one byte, so the loop ends on any input.
    for (std::size_t pos = 0; pos < text.size();) {
        AppendUtf8(out, DecodeOne(text, pos));
    }
    return out;
}

std::string Utf16ToUtf8(std::string_view bytes, bool bigEndian) {
    auto unit = [&](std::size_t i) {
        const auto a = static_cast<unsigned char>(bytes[i]);
        const auto b = static_cast<unsigned char>(bytes[i + 1]);
        return static_cast<char32_t>(bigEndian ? (a << 8) | b : (b << 8) | a);
    };
    std::string out;
    // Integer division drops an odd last byte.
    const std::size_t units = bytes.size() / 2;
    for (std::size_t i = 0; i < units; ++i) {
        char32_t cp = unit(2 * i);
        // A high surrogate joins a following low one. For example D83D DE00 gives 0x10000 + (0x3D
        // << 10) + 0x200 = 0x1F600.
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < units) {
            const char32_t low = unit(2 * (i + 1));
            if (low >= 0xDC00 && low <= 0xDFFF) {
                cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                ++i;
            }
        }
        AppendUtf8(out, (cp >= 0xD800 && cp <= 0xDFFF) ? kReplacement : cp);
    }
    return out;
}

std::string CutToCodePoints(std::string_view text, std::size_t maxCodePoints) {
    std::size_t pos = 0;
    // Each invalid byte counts as one code point. pos always stops at the end of a decoded step,
    // and maxCodePoints 0 gives an empty string.
    for (std::size_t count = 0; count < maxCodePoints && pos < text.size(); ++count) {
        DecodeOne(text, pos);
    }
    return std::string(text.substr(0, pos));
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    std::size_t i = 0;
    std::size_t j = 0;
    // i and j advance separately, so the two texts may differ in byte length; both must be used up
    // for a match.
    while (i < a.size() && j < b.size()) {
        if (FoldCase(DecodeOne(a, i)) != FoldCase(DecodeOne(b, j))) {
            return false;
        }
    }
    return i == a.size() && j == b.size();
}

}  // namespace lumio
