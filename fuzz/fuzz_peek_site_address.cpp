// The address check on arbitrary text: whatever it accepts must be fetched from the site it
// was accepted for.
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string address(reinterpret_cast<const char*>(data), size);
    const bool supported = lumio::IsSupportedAddress(address);
    const lumio::PeekSite site = lumio::ClassifyAddress(address);
    if (supported != (site != lumio::PeekSite::None)) {
        __builtin_trap();
    }
    if (!supported) {
        return 0;
    }
    if (address.rfind("http://", 0) != 0 && address.rfind("https://", 0) != 0) {
        __builtin_trap();
    }
    // The fetch goes where the address splitter says (a split it refuses fetches nothing): that
    // must be the site's host (the defaults carry no port and no capitals).
    lumio::HttpAddress split;
    if (!lumio::SplitHttpAddress(address, split)) {
        return 0;
    }
    std::string host;
    for (char c : split.host) {
        host += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    if (!EndsWith(host, SiteHostOf(site))) {
        __builtin_trap();
    }
    return 0;
}
