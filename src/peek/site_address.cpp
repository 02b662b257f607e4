/*
 * Decides which addresses a START accepts and which site analyser reads them. IsSupportedAddress
 * adds a default scheme and lets the sites' watch-form readers rewrite the address in place.
 * ClassifyAddress then matches the host and watch path of an address.
 */
#include "peek/site_address.h"

#include <string_view>

#include "core/settings/site_hosts.h"
#include "peek/watch_forms.h"
#include "peek/web_address.h"

namespace lumio {
namespace {

using peek::WatchForm;

bool StartsWith(std::string_view text, std::string_view prefix) {
    // substr clamps to the text's size, so a prefix longer than the text simply compares unequal.
    return text.substr(0, prefix.size()) == prefix;
}

// "/watch" alone or followed by its query or its "#" form.
bool IsYouTubeWatchPath(std::string_view path) {
    constexpr std::string_view kWatch = "/watch";
    // For example, "/watch?v=x" and "/watch" match, while "/watchlist" does not, since 'l'
    // follows.
    return StartsWith(path, kWatch) && (path.size() == kWatch.size() ||
                                        path[kWatch.size()] == '?' || path[kWatch.size()] == '#');
}

}  // namespace

bool IsSupportedAddress(std::string& address) {
    std::string candidate = peek::WithDefaultScheme(address);
    const peek::WebAddressParts parts = peek::SplitWebAddress(candidate);
    if (parts.authority.empty()) {
        return false;
    }
    // The sites share hosts only in tests; a site that reads the address as its watch page
    // wins over one that merely knows the host.
    bool siteHost = false;
    // The forms are tried in this order; the first that reads the address as a watch page wins,
    // and its canonical address replaces the input.
    for (const auto form :
         {&peek::YouTubeWatchForm, &peek::MetaCafeWatchForm, &peek::DailyMotionWatchForm}) {
        WatchForm watch = form(parts);
        if (watch.kind == WatchForm::Kind::kWatchPage) {
            address = std::move(watch.address);
            return true;
        }
        siteHost = siteHost || watch.kind == WatchForm::Kind::kRefused;
    }
    if (siteHost) {
        return false;
    }
    // Any other address is kept with the scheme that WithDefaultScheme gave it.
    address = std::move(candidate);
    return true;
}

PeekSite ClassifyAddress(const std::string& address) {
    const peek::WebAddressParts parts = peek::SplitWebAddress(address);
    if (peek::SameHost(parts.authority, YouTubeHost()) && IsYouTubeWatchPath(parts.path)) {
        return PeekSite::YouTube;
    }
    if (peek::SameHost(parts.authority, MetaCafeHost()) && StartsWith(parts.path, "/watch/")) {
        return PeekSite::MetaCafe;
    }
    // InDomain rather than SameHost, so names under the DailyMotion domain count too.
    if (peek::InDomain(parts.authority, DailyMotionDomain()) && StartsWith(parts.path, "/video/")) {
        return PeekSite::DailyMotion;
    }
    return PeekSite::None;
}

}  // namespace lumio
