#include "peek/watch_forms.h"

#include <algorithm>
#include <string_view>

#include "core/settings/site_hosts.h"

namespace lumio::peek {
namespace {

using Kind = WatchForm::Kind;

// Longer than any ID a site hands out; an ID is never a place to smuggle text through.
constexpr std::size_t kMaxIdLength = 64;

bool StartsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

bool IsIdCharacter(char c, bool dashAndUnderscore) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           (dashAndUnderscore && (c == '-' || c == '_'));
}

bool IsId(std::string_view id, bool dashAndUnderscore) {
    return !id.empty() && id.size() <= kMaxIdLength &&
           std::all_of(id.begin(), id.end(),
                       [&](char c) { return IsIdCharacter(c, dashAndUnderscore); });
}

// The path segment right after prefix, when nothing but a "/", a query or a fragment follows
// it; an empty view otherwise.
std::string_view SegmentAfter(std::string_view path, std::string_view prefix) {
    if (!StartsWith(path, prefix)) {
        return {};
    }
    const std::string_view rest = path.substr(prefix.size());
    const std::size_t end = rest.find_first_of("/?#");
    if (end != std::string_view::npos && rest[end] == '/' && end + 1 < rest.size() &&
        rest[end + 1] != '?' && rest[end + 1] != '#') {
        return {};
    }
    return rest.substr(0, end);
}

// The value of name in a query ("a=1&b=2"); found tells whether the query has it at all.
std::string_view QueryValue(std::string_view query, std::string_view name, bool& found) {
    found = false;
    while (!query.empty()) {
        const std::size_t amp = query.find('&');
        const std::string_view pair = query.substr(0, amp);
        if (pair.size() > name.size() && StartsWith(pair, name) && pair[name.size()] == '=') {
            found = true;
            return pair.substr(name.size() + 1);
        }
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    }
    return {};
}

std::string WithoutWww(std::string host) {
    return StartsWith(host, "www.") ? host.substr(4) : host;
}

WatchForm WatchPage(std::string address) {
    return {Kind::kWatchPage, std::move(address)};
}

WatchForm Refused() {
    return {Kind::kRefused, {}};
}

WatchForm YouTubeWatchOf(const WebAddressParts& parts, std::string_view id) {
    if (!IsId(id, true)) {
        return Refused();
    }
    return WatchPage(std::string(parts.scheme) + "://" + YouTubeHost() +
                     "/watch?v=" + std::string(id));
}

constexpr std::string_view kWatchPath = "/watch";

// "/watch" alone or followed by its query or its "#" form.
bool IsWatchPath(std::string_view path) {
    return StartsWith(path, kWatchPath) &&
           (path.size() == kWatchPath.size() || path[kWatchPath.size()] == '?' ||
            path[kWatchPath.size()] == '#');
}

// The query of a watch path: after "?" up to a fragment, or after "#" (and one "!" right behind
// it) in the form whose player state stands in the fragment.
std::string_view WatchQuery(std::string_view path) {
    std::string_view rest = path.substr(kWatchPath.size());
    if (rest.empty()) {
        return {};
    }
    if (rest.front() == '#') {
        rest.remove_prefix(rest.size() > 1 && rest[1] == '!' ? 2 : 1);
        return rest;
    }
    rest.remove_prefix(1);
    return rest.substr(0, rest.find('#'));
}

WatchForm YouTubeMainHostForm(const WebAddressParts& parts, bool settingHost) {
    if (IsWatchPath(parts.path)) {
        const std::string_view query = WatchQuery(parts.path);
        bool found = false;
        const std::string_view id = QueryValue(query, "v", found);
        if (found) {
            return YouTubeWatchOf(parts, id);
        }
        // A watch path without a video goes to the setting host's page as it always did.
        if (!settingHost) {
            return Refused();
        }
        std::string address =
            std::string(parts.scheme) + "://" + std::string(parts.authority) + "/watch";
        if (parts.path.size() > kWatchPath.size()) {
            address += '?';
            address += query;
        }
        return WatchPage(std::move(address));
    }
    for (const std::string_view prefix : {"/shorts/", "/embed/", "/v/"}) {
        if (StartsWith(parts.path, prefix)) {
            return YouTubeWatchOf(parts, SegmentAfter(parts.path, prefix));
        }
    }
    return Refused();
}

// The host a DailyMotion watch address names: "www." before a domain name, the domain as it
// stands when it is an address or carries a port.
std::string DailyMotionWatchHost() {
    const std::string domain = DailyMotionDomain();
    const bool named = domain.find(':') == std::string::npos &&
                       !std::all_of(domain.begin(), domain.end(),
                                    [](char c) { return c == '.' || (c >= '0' && c <= '9'); });
    return named ? "www." + domain : domain;
}

WatchForm DailyMotionWatchOf(const WebAddressParts& parts, std::string_view id) {
    if (!IsId(id, false)) {
        return Refused();
    }
    return WatchPage(std::string(parts.scheme) + "://" + DailyMotionWatchHost() + "/video/" +
                     std::string(id));
}

}  // namespace

WatchForm YouTubeWatchForm(const WebAddressParts& parts) {
    const std::string host = YouTubeHost();
    const std::string base = WithoutWww(host);
    const std::string_view authority = parts.authority;
    if (SameHost(authority, host) || SameHost(authority, base) ||
        SameHost(authority, "www." + base) || SameHost(authority, "m." + base)) {
        return YouTubeMainHostForm(parts, SameHost(authority, host));
    }
    if (SameHost(authority, "youtu.be")) {
        return YouTubeWatchOf(parts, SegmentAfter(parts.path, "/"));
    }
    if (SameHost(authority, "youtube-nocookie.com") ||
        SameHost(authority, "www.youtube-nocookie.com")) {
        return StartsWith(parts.path, "/embed/")
                   ? YouTubeWatchOf(parts, SegmentAfter(parts.path, "/embed/"))
                   : Refused();
    }
    return {};
}

WatchForm MetaCafeWatchForm(const WebAddressParts& parts) {
    if (!SameHost(parts.authority, MetaCafeHost())) {
        return {};
    }
    if (!StartsWith(parts.path, "/watch/")) {
        return Refused();
    }
    return WatchPage(std::string(parts.scheme) + "://" + std::string(parts.authority) +
                     std::string(parts.path));
}

WatchForm DailyMotionWatchForm(const WebAddressParts& parts) {
    if (SameHost(parts.authority, "dai.ly")) {
        return DailyMotionWatchOf(parts, SegmentAfter(parts.path, "/"));
    }
    if (!InDomain(parts.authority, DailyMotionDomain())) {
        return {};
    }
    if (StartsWith(parts.path, "/video/")) {
        return WatchPage(std::string(parts.scheme) + "://" + std::string(parts.authority) +
                         std::string(parts.path));
    }
    if (StartsWith(parts.path, "/embed/video/")) {
        return DailyMotionWatchOf(parts, SegmentAfter(parts.path, "/embed/video/"));
    }
    // The site's own pages; the other names in its domain serve files, which may be media.
    const std::string domain = DailyMotionDomain();
    const bool sitePage = SameHost(parts.authority, domain) ||
                          SameHost(parts.authority, "www." + domain) ||
                          SameHost(parts.authority, "m." + domain);
    return sitePage ? Refused() : WatchForm{};
}

}  // namespace lumio::peek
