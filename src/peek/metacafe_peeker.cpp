#include "peek/metacafe_peeker.h"

#include "core/settings/site_hosts.h"
#include "peek/text_search.h"

namespace lumio {
namespace {

constexpr auto npos = std::string_view::npos;

constexpr std::string_view kTitleStart = "<title>";
constexpr std::string_view kTitleEnd = "- Video</title>";
constexpr std::string_view kMediaKey = "mediaURL%22%3A%22";
constexpr std::string_view kEncodedScheme = "http%3A%5C%2F%5C%2F";
constexpr std::string_view kEncodedSecureScheme = "https%3A%5C%2F%5C%2F";
constexpr std::string_view kBlockEnd = "%22%7D%7D";
constexpr std::string_view kHighDefinition = "highDefinition";
constexpr std::string_view kFirstAddressEnd = "%22%7D%2C%22";

// The block of addresses after the media key, starting with the encoded scheme; empty when
// the marker or the block's end is missing.
std::string_view FindMediaBlock(std::string_view page, const std::string& marker) {
    const std::size_t hit = page.find(marker);
    if (hit == npos) {
        return {};
    }
    const std::size_t start = hit + kMediaKey.size();
    const std::size_t end = page.find(kBlockEnd, start);
    if (end == npos) {
        return {};
    }
    return page.substr(start, end - start);
}

// The media key with the encoded scheme and the media host: the http form, or the https form
// when only that one is on the page.
std::string MediaMarker(std::string_view page) {
    const std::string host = MetaCafeMediaHost();
    const std::string plain = std::string(kMediaKey) + std::string(kEncodedScheme) + host;
    const std::string secure = std::string(kMediaKey) + std::string(kEncodedSecureScheme) + host;
    return page.find(plain) == npos && page.find(secure) != npos ? secure : plain;
}

}  // namespace

std::string RewriteMetaCafeAddress(std::string_view encoded) {
    std::string address = peek::ReplaceAll(encoded, "%22%2C%22key%22%3A%22", "?__gda__=");
    address = peek::ReplaceAll(address, "%3A", ":");
    address = peek::ReplaceAll(address, "%5C%2F", "/");
    return peek::ReplaceAll(address, "%25", "%");
}

// The title is read as it stands by ParsePage: no markers for ParseTitle.
CMetaCafeHTMLPeeker::CMetaCafeHTMLPeeker() : CHTMLPeeker(TitleMarkers{}) {}

void CMetaCafeHTMLPeeker::ParsePage(std::string& page) {
    const std::string_view text = page;
    const std::size_t titleMarker = text.find(kTitleStart);
    if (titleMarker == npos) {
        return;
    }
    const std::size_t titleStart = titleMarker + kTitleStart.size();
    const std::size_t titleEnd = text.find(kTitleEnd, titleStart);
    if (titleEnd == npos) {
        return;
    }
    title = std::string(text.substr(titleStart, titleEnd - titleStart));

    const std::string marker = MediaMarker(text);
    const std::string_view block = FindMediaBlock(text, marker);
    if (block.empty()) {
        mediaKey.assign(1, ',');  // the lone key: a page without media addresses
        return;
    }
    std::string key;
    if (block.find(kHighDefinition) != npos) {
        const std::size_t firstEnd = block.find(kFirstAddressEnd);
        if (firstEnd != npos) {
            key = RewriteMetaCafeAddress(block.substr(0, firstEnd));
        }
        key += ',';
        const std::size_t second = block.find(marker);
        if (second != npos) {
            key += RewriteMetaCafeAddress(block.substr(second + kMediaKey.size()));
        }
    } else {
        key = RewriteMetaCafeAddress(block) + ",";
    }
    mediaKey = key;
}

}  // namespace lumio
