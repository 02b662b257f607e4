/*
 * Reads a YouTube watch page in a fixed order on one page string. ParsePage clears streams and
 * reads the title through the base class with the meta markers given at construction.
 * FindStreamMap then replaces the page with the decoded stream map, and ParseStreamMap cuts the
 * map into StreamInfo entries. Each step reads what the one before left behind: ParseStreamMap
 * expects the comma-terminated map, not HTML. If no map is found, the page is left as it was.
 * ChooseStream then sets formatTag and mediaKey from one stream, picked by the output format that
 * is read at parse time.
 */
#include "peek/youtube_peeker.h"

#include <limits>
#include <string_view>
#include <utility>

#include "net/url_string.h"
#include "peek/text_search.h"

namespace lumio {
namespace {

using peek::FindNoCase;
constexpr auto npos = std::string_view::npos;

constexpr std::string_view kTitleMarker = "<meta name=\"title\" content=\"";
constexpr std::string_view kTitleEnd = "\">";
constexpr std::string_view kStreamMapKey = "url_encoded_fmt_stream_map=";
// The map ends where the HTML-escaped "&" of the next page parameter begins.
constexpr std::string_view kStreamMapEnd = "&amp;";

// The leading decimal digits of text; 0 when there are none. A tag too large for 32 bits is
// still "some unknown tag", never 0.
int32_t LeadingDecimal(std::string_view text) {
    int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            break;
        }
        // The check runs after every digit, so the int64 never holds more than ten digits. "22abc"
        // gives 22, and "99999999999" gives INT32_MAX.
        value = value * 10 + (c - '0');
        if (value > std::numeric_limits<int32_t>::max()) {
            return std::numeric_limits<int32_t>::max();
        }
    }
    // "" or "x" gives 0.
    return static_cast<int32_t>(value);
}

// One entry "<url>&quality=<q>&...type=<t>&...itag=<n>," (the trailing comma included); false
// when a part is missing.
bool ParseEntry(std::string_view entry, StreamInfo& out) {
    CURLString decoder;
    const std::size_t quality = FindNoCase(entry, "&quality=");
    if (quality == npos) {
        return false;
    }
    // The url is everything in front of "&quality=", decoded; the quality itself is kept raw.
    out.url = decoder.Decode(std::string(entry.substr(0, quality)));
    std::size_t from = quality + std::string_view("&quality=").size();
    std::size_t amp = FindNoCase(entry, "&", from);
    if (amp == npos) {
        return false;
    }
    out.quality = std::string(entry.substr(from, amp - from));
    // The search starts after the quality's "&", so other parameters may stand between quality and
    // type.
    const std::size_t type = FindNoCase(entry, "type=", amp + 1);
    if (type == npos) {
        return false;
    }
    from = type + std::string_view("type=").size();
    amp = FindNoCase(entry, "&", from);
    if (amp == npos) {
        return false;
    }
    out.type = decoder.Decode(std::string(entry.substr(from, amp - from)));
    const std::size_t itag = FindNoCase(entry, "itag=", amp + 1);
    if (itag == npos) {
        return false;
    }
    from = itag + std::string_view("itag=").size();
    const std::size_t comma = entry.find(',', from);
    // The caller's entry ends in a comma, so the itag runs up to it and may carry later
    // parameters. LeadingDecimal reads only its digits.
    out.itag = std::string(entry.substr(from, comma - from));
    return true;
}

// Returns the first match in page order, or null when no stream matches.
const StreamInfo* FirstWhere(const StreamList& list, bool (*accept)(const StreamInfo&)) {
    for (const StreamInfo& stream : list) {
        if (accept(stream)) {
            return &stream;
        }
    }
    return nullptr;
}

}  // namespace

// The function is stored rather than called here, so every ParsePage uses the setting as it stands
// then.
CYouTubeHTMLPeeker::CYouTubeHTMLPeeker(std::function<int()> outputFormatIndex)
    : CHTMLPeeker(TitleMarkers{kTitleMarker, kTitleEnd}),
      outputFormatIndex_(std::move(outputFormatIndex)) {}

CYouTubeHTMLPeeker::CYouTubeHTMLPeeker(int outputFormatIndex)
    : CYouTubeHTMLPeeker([outputFormatIndex] { return outputFormatIndex; }) {}

void CYouTubeHTMLPeeker::FindStreamMap(std::string& page) {
    const std::size_t key = FindNoCase(page, kStreamMapKey);
    if (key == npos) {
        return;
    }
    const std::size_t start = key + kStreamMapKey.size();
    // The end is searched only after the key, so an earlier "&amp;" cannot cut the map.
    const std::size_t end = FindNoCase(page, kStreamMapEnd, start);
    if (end == npos) {
        return;
    }
    std::string map = page.substr(start, end - start);
    // The added comma ends the last entry as every other entry is ended, so ParseStreamMap reads
    // it too.
    map += ',';
    // The rest of the HTML is dropped; from here on the page holds only the decoded map.
    page = CURLString().Decode(std::move(map));
}

void CYouTubeHTMLPeeker::ParseStreamMap(std::string& page, StreamList& list) {
    // One cursor over the map instead of cutting the page per entry keeps the parse linear.
    const std::string_view map = page;
    std::size_t cursor = 0;
    for (;;) {
        const std::size_t key = FindNoCase(map, "url=", cursor);
        if (key == npos) {
            break;
        }
        const std::size_t start = key + std::string_view("url=").size();
        const std::size_t comma = map.find(',', start);
        if (comma == npos) {
            break;
        }
        // The cursor moves past the comma before the entry is parsed, so a malformed entry still
        // counts as consumed in the erase below.
        cursor = comma + 1;
        // The entry keeps its comma: it is what ends the itag.
        StreamInfo stream;
        if (!ParseEntry(map.substr(start, comma + 1 - start), stream)) {
            // Parsing stops at the first malformed entry, and the entries before it are kept.
            break;
        }
        list.push_back(std::move(stream));
    }
    // Only the consumed part goes. With no "url=" at all, the cursor is 0 and nothing is erased.
    page.erase(0, cursor);
}

void CYouTubeHTMLPeeker::ParsePage(std::string& page) {
    streams.clear();
    ParseTitle(page);
    FindStreamMap(page);
    ParseStreamMap(page, streams);
    // An empty function falls back to MP4.
    ChooseStream(streams, outputFormatIndex_ ? outputFormatIndex_() : kOutputFormatMp4);
}

void CYouTubeHTMLPeeker::ChooseStream(const StreamList& list, int outputFormatIndex) {
    // Both are reset first, so an empty list or no matching stream leaves no choice from an
    // earlier page.
    formatTag = 0;
    mediaKey.clear();
    if (list.empty()) {
        return;
    }
    const StreamInfo* chosen = nullptr;
    switch (outputFormatIndex) {
        case kOutputFormatMp4:
            chosen = FirstWhere(
                list, [](const StreamInfo& s) { return s.type.find("mp4") != std::string::npos; });
            break;
        case kOutputFormatWebM:
            chosen = FirstWhere(
                list, [](const StreamInfo& s) { return s.type.find("webm") != std::string::npos; });
            break;
        case kOutputFormatFlv:
            chosen = FirstWhere(
                list, [](const StreamInfo& s) { return s.type.find("flv") != std::string::npos; });
            break;
        case kOutputFormatAny:
            chosen = &list.front();
            break;
        default:
            // Any index not named above takes the first stream without "webm", compared without
            // regard to case, unlike the case-sensitive tests above.
            chosen = FirstWhere(list, [](const StreamInfo& s) {
                return peek::FindNoCase(s.type, "webm") == std::string::npos;
            });
            break;
    }
    // available is written only for formats WantsOneContainer accepts. An empty list returned
    // before this point and leaves it untouched.
    if (WantsOneContainer(outputFormatIndex)) {
        available = chosen != nullptr ? 1 : 0;
    }
    if (chosen == nullptr) {
        return;
    }
    formatTag = LeadingDecimal(chosen->itag);
    mediaKey = chosen->url + ";" + chosen->itag;
}

}  // namespace lumio
