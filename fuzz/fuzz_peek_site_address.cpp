// The address check on arbitrary text: whatever it accepts is a web address in its own canonical
// form, a site's watch page is fetched from that site's host, and a media address is never read
// as a site's page.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/settings/site_hosts.h"
#include "net/http_address.h"
#include "peek/site_address.h"

namespace {

std::string SiteHostOf(lumio::PeekSite site) {
    switch (site) {
        case lumio::PeekSite::YouTube:
            return lumio::YouTubeHost();
        case lumio::PeekSite::MetaCafe:
            return lumio::MetaCafeHost();
        default:
            return lumio::DailyMotionDomain();
    }
}

bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

std::string Lower(const std::string& text) {
    std::string lower;
    for (char c : text) {
        lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    return lower;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string typed(reinterpret_cast<const char*>(data), size);
    std::string address = typed;
    if (!lumio::IsSupportedAddress(address)) {
        if (address != typed) {
            __builtin_trap();  // a refusal leaves the address as the user typed it
        }
        return 0;
    }
    if (address.rfind("http://", 0) != 0 && address.rfind("https://", 0) != 0) {
        __builtin_trap();
    }
    // The rewrite is the canonical form: checking it again changes nothing.
    std::string again = address;
    if (!lumio::IsSupportedAddress(again) || again != address) {
        __builtin_trap();
    }
    const lumio::PeekSite site = lumio::ClassifyAddress(address);
    // The fetch goes where the address splitter says (a split it refuses fetches nothing): for a
    // site that must be the site's host (the defaults carry no port and no capitals), and a
    // media address never goes to the host a site's page is read from.
    lumio::HttpAddress split;
    if (!lumio::SplitHttpAddress(address, split)) {
        return 0;
    }
    const std::string host = Lower(split.host);
    if (site != lumio::PeekSite::None && !EndsWith(host, SiteHostOf(site))) {
        __builtin_trap();
    }
    const uint16_t defaultPort = split.secure ? 443 : 80;
    if (site == lumio::PeekSite::None && split.port == defaultPort &&
        (host == lumio::YouTubeHost() || host == lumio::MetaCafeHost())) {
        __builtin_trap();
    }
    return 0;
}
