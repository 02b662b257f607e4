/*
 * Turns a page title and a format tag into a file name. CleanTitle drops ASCII and C1 control
 * characters and maps the characters in kReplacedByUnderscore to underscores. BuildVideoFileName
 * adds the tag's prefix and extension and cuts the title to fit kMaxVideoFileNameBytes.
 */
#include "peek/video_file_name.h"

#include <string_view>

#include "core/files/outside_name.h"
#include "peek/stream_info.h"

namespace lumio {
namespace {

// The space is among these characters, so "a b" becomes "a_b".
constexpr std::string_view kReplacedByUnderscore = "\\/:*?\"<>| ";

bool IsAsciiControl(unsigned char c) {
    return c < 0x20 || c == 0x7F;
}

// U+0080..U+009F, encoded as C2 80..C2 9F.
bool IsC1ControlAt(const std::string& text, std::size_t i) {
    // A lone C2 byte at the text's end fails the length check and is kept as it stands.
    return static_cast<unsigned char>(text[i]) == 0xC2 && i + 1 < text.size() &&
           static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
           static_cast<unsigned char>(text[i + 1]) <= 0x9F;
}

}  // namespace

std::string CleanTitle(const std::string& rawTitle) {
    const std::string title = WithoutFormatCharacters(rawTitle);
    std::string out;
    out.reserve(title.size());
    for (std::size_t i = 0; i < title.size(); ++i) {
        const char c = title[i];
        if (IsAsciiControl(static_cast<unsigned char>(c))) {
            continue;
        }
        if (IsC1ControlAt(title, i)) {
            // Skips the second byte as well, so the two-byte sequence vanishes whole.
            ++i;
            continue;
        }
        out += kReplacedByUnderscore.find(c) != std::string_view::npos ? '_' : c;
    }
    return out;
}

std::string BuildVideoFileName(const std::string& title, int32_t formatTag) {
    std::string prefix;
    std::string extension;
    // A tag of 0 gives no prefix and no extension, leaving the bare cleaned title.
    if (formatTag != 0) {
        const FormatTagInfo info = LookupFormatTag(formatTag);
        prefix = info.prefix;
        extension = info.extension;
    }
    std::string cleaned(
        Utf8Prefix(CleanTitle(title), kMaxVideoFileNameBytes - prefix.size() - extension.size()));
    std::string name = prefix + cleaned + extension;
    // An empty name, or "." or "..", is rebuilt from underscores: ".." becomes "__", and an empty
    // title becomes "_".
    if (name.empty() || name == "." || name == "..") {
        cleaned.assign(cleaned.empty() ? 1 : cleaned.size(), '_');
        name = prefix + cleaned + extension;
    }
    return name;
}

}  // namespace lumio
