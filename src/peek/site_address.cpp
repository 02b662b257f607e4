#include "peek/site_address.h"

#include <string_view>

#include "core/settings/site_hosts.h"
#include "net/wire_text.h"
#include "peek/text_search.h"

namespace lumio {
namespace {

constexpr std::string_view kSchemeEnd = "://";

// The parts of an address written "scheme://authority/path": the authority runs up to the first
// "/", "?" or "#"; the path is the rest (query and fragment included).
struct AddressParts {
    std::string_view authority;
    std::string_view path;
};

// Nothing (an empty authority) unless the address starts with "http://" or "https://" and its
// authority is a plain host: a user part or a blank would let another host hide behind a site's.
AddressParts SplitWebAddress(std::string_view address) {
    const std::size_t schemeEnd = address.find(kSchemeEnd);
    if (schemeEnd == std::string_view::npos) {
        return {};
    }
    const std::string_view scheme = address.substr(0, schemeEnd);
    if (scheme != "http" && scheme != "https") {
        return {};
    }
    const std::string_view rest = address.substr(schemeEnd + kSchemeEnd.size());
    const std::size_t authorityEnd = rest.find_first_of("/?#");
    const std::string_view authority = rest.substr(0, authorityEnd);
    if (!IsPlausibleHostName(authority) || authority.find('@') != std::string_view::npos) {
        return {};
    }
    const std::string_view path =
        authorityEnd == std::string_view::npos ? std::string_view() : rest.substr(authorityEnd);
    return {authority, path};
}

bool SameHost(std::string_view authority, std::string_view host) {
    return !authority.empty() && peek::AsciiLower(authority) == peek::AsciiLower(host);
}

// The domain itself or a name under it ("www." + domain). The name in front holds no ':': a
// port there would leave the host the connection goes to in front of the domain.
bool InDomain(std::string_view authority, std::string_view domain) {
    if (SameHost(authority, domain)) {
        return true;
    }
    if (authority.size() <= domain.size() + 1) {
        return false;
    }
    const std::string_view name = authority.substr(0, authority.size() - domain.size() - 1);
    return authority[name.size()] == '.' && name.find(':') == std::string_view::npos &&
           SameHost(authority.substr(name.size() + 1), domain);
}

bool StartsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

// "/watch" alone or followed by its query or its "#" form.
bool IsYouTubeWatchPath(std::string_view path) {
    constexpr std::string_view kWatch = "/watch";
    return StartsWith(path, kWatch) && (path.size() == kWatch.size() ||
                                        path[kWatch.size()] == '?' || path[kWatch.size()] == '#');
}

bool IsYouTubeWatchAddress(const AddressParts& parts) {
    return SameHost(parts.authority, YouTubeHost()) && IsYouTubeWatchPath(parts.path);
}

}  // namespace

bool IsSupportedAddress(std::string& address) {
    const std::size_t hash = address.find('#');
    if (hash != std::string::npos && IsYouTubeWatchAddress(SplitWebAddress(address))) {
        std::size_t rest = hash + 1;
        if (rest < address.size() && address[rest] == '!') {
            ++rest;
        }
        address = address.substr(0, hash) + "?" + address.substr(rest);
    }
    return ClassifyAddress(address) != PeekSite::None;
}

PeekSite ClassifyAddress(const std::string& address) {
    const AddressParts parts = SplitWebAddress(address);
    if (IsYouTubeWatchAddress(parts)) {
        return PeekSite::YouTube;
    }
    if (SameHost(parts.authority, MetaCafeHost()) && StartsWith(parts.path, "/watch/")) {
        return PeekSite::MetaCafe;
    }
    if (InDomain(parts.authority, DailyMotionDomain()) && StartsWith(parts.path, "/video/")) {
        return PeekSite::DailyMotion;
    }
    return PeekSite::None;
}

}  // namespace lumio
