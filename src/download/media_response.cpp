/*
 * Decides from a response's content type and file name whether it carries audio or video, and
 * reduces a server-given file name to its last path component, made safe.
 */
#include "download/media_response.h"

#include <algorithm>
#include <array>

#include "download/safe_file_name.h"
#include "peek/text_search.h"

namespace lumio {
namespace {

bool StartsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

}  // namespace

bool IsMediaFileName(std::string_view name) {
    // The containers the converter reads, and the older ones a media server still hands out.
    static constexpr std::array<std::string_view, 33> kExtensions = {
        "3g2", "3gp", "aac",  "aif", "asf", "avi",  "f4v", "flac", "flh",  "flv", "m2ts",
        "m4a", "m4v", "mid",  "mkv", "mov", "mp3",  "mp4", "mpeg", "mpg",  "oga", "ogg",
        "ogv", "on2", "opus", "qt",  "rm",  "rmvb", "ts",  "wav",  "webm", "wma", "wmv"};
    // The extension is what follows the last dot, lowercased: "Clip.MP4" gives "mp4"; a name
    // without a dot never matches.
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) {
        return false;
    }
    const std::string extension = peek::AsciiLower(name.substr(dot + 1));
    return std::find(kExtensions.begin(), kExtensions.end(), extension) != kExtensions.end();
}

bool IsMediaResponse(std::string_view contentType, std::string_view fileName) {
    if (StartsWith(contentType, "video/") || StartsWith(contentType, "audio/")) {
        // Both prefixes are six characters long, so a bare "video/" with no subtype is rejected.
        return contentType.size() > 6;
    }
    return contentType == "application/octet-stream" && IsMediaFileName(fileName);
}

std::string ServerFileName(std::string_view fileName) {
    const std::size_t slash = fileName.find_last_of("/\\");
    const std::string_view last =
        slash == std::string_view::npos ? fileName : fileName.substr(slash + 1);
    // A name ending in a separator, such as "folder/", leaves nothing and yields an empty name.
    if (last.empty()) {
        return {};
    }
    return SafeFileName(last);
}

}  // namespace lumio
