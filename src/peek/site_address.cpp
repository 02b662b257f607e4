#include "peek/site_address.h"

#include "core/settings/site_hosts.h"

namespace lumio {
namespace {

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// A watch page of host, over http or https.
bool IsWatchPage(const std::string& address, const std::string& host) {
    const std::string watch = "://" + host + "/watch";
    return Contains(address, "http" + watch) || Contains(address, "https" + watch);
}

std::string DailyMotionMarker() {
    return DailyMotionDomain() + "/";
}

}  // namespace

bool IsSupportedAddress(std::string& address) {
    const std::size_t hash = address.find('#');
    if (IsWatchPage(address, YouTubeHost()) && hash != std::string::npos) {
        std::size_t rest = hash + 1;
        if (rest < address.size() && address[rest] == '!') {
            ++rest;
        }
        address = address.substr(0, hash) + "?" + address.substr(rest);
    }
    return ClassifyAddress(address) != PeekSite::None;
}

PeekSite ClassifyAddress(const std::string& address) {
    if (IsWatchPage(address, YouTubeHost())) {
        return PeekSite::YouTube;
    }
    if (IsWatchPage(address, MetaCafeHost())) {
        return PeekSite::MetaCafe;
    }
    if (Contains(address, DailyMotionMarker())) {
        return PeekSite::DailyMotion;
    }
    return PeekSite::None;
}

}  // namespace lumio
