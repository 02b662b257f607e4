/*
 * Reads a DailyMotion page's title and its best quality address. ParsePage reads the title from
 * the whole page first, because FindStreamMap may then replace the page with its decoded
 * stream-map slice. The quality keys are then searched in that text in the order of kQualityKeys.
 */
#include "peek/dailymotion_peeker.h"

#include <string_view>

#include "net/url_string.h"
#include "peek/text_search.h"

namespace lumio {
namespace {

using peek::FindNoCase;
constexpr auto npos = std::string_view::npos;

constexpr std::string_view kTitleMarker = "<title>dailymotion - ";
constexpr std::string_view kTitleEnd = "</title>";
constexpr std::string_view kMapStart = "sdurl";
constexpr std::string_view kMapEnd = "allowStageVideo";
constexpr std::string_view kValueEnd = "\",\"";

struct QualityKey {
    std::string_view marker;
    std::string_view formatTag;
};

// Best first; the first key present decides, even when its value is unterminated.
constexpr QualityKey kQualityKeys[] = {
    {"hd720url\":\"", "22"},
    {"hqurl\":\"", "35"},
    {"sdurl\":\"", "18"},
};

}  // namespace

CDailyMotionHTMLPeeker::CDailyMotionHTMLPeeker()
    : CHTMLPeeker(TitleMarkers{kTitleMarker, kTitleEnd}) {}

void CDailyMotionHTMLPeeker::FindStreamMap(std::string& page) {
    // The start marker is found in any case, but the end marker only as written. If either is
    // missing, the page stays whole and the keys are searched in all of it.
    const std::size_t start = FindNoCase(page, kMapStart);
    if (start == npos) {
        return;
    }
    const std::size_t end = page.find(kMapEnd, start);
    if (end == npos) {
        return;
    }
    const std::string map =
        peek::ReplaceAll(std::string_view(page).substr(start, end - start), "%2F", "");
    page = CURLString().Decode(map);
}

void CDailyMotionHTMLPeeker::ParsePage(std::string& page) {
    ParseTitle(page);
    FindStreamMap(page);
    // When no key is present, mediaKey keeps whatever value it had.
    for (const QualityKey& key : kQualityKeys) {
        const std::size_t marker = FindNoCase(page, key.marker);
        if (marker == npos) {
            continue;
        }
        const std::size_t start = marker + key.marker.size();
        const std::size_t end = FindNoCase(page, kValueEnd, start);
        if (end != npos) {
            // A value runs to the next "\",\"": for the text hd720url":"X"," the result is "X;22".
            mediaKey = page.substr(start, end - start) + ";" + std::string(key.formatTag);
        } else {
            mediaKey.clear();
        }
        return;
    }
}

}  // namespace lumio
