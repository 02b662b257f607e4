#include "peek/site_address.h"

#include "core/settings/site_hosts.h"

namespace lumio {
namespace {

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

std::string YouTubeWatchPrefix() {
    return "http://" + YouTubeHost() + "/watch";
}

std::string MetaCafeWatchPrefix() {
    return "http://" + MetaCafeHost() + "/watch";
}

std::string DailyMotionMarker() {
    return DailyMotionDomain() + "/";
}

}  // namespace

bool IsSupportedAddress(std::string& address) {
    const std::size_t hash = address.find('#');
    if (Contains(address, YouTubeWatchPrefix()) && hash != std::string::npos) {
        std::size_t rest = hash + 1;
        if (rest < address.size() && address[rest] == '!') {
            ++rest;
        }
        address = address.substr(0, hash) + "?" + address.substr(rest);
    }
    return ClassifyAddress(address) != PeekSite::None;
}

PeekSite ClassifyAddress(const std::string& address) {
    if (Contains(address, YouTubeWatchPrefix())) {
        return PeekSite::YouTube;
    }
    if (Contains(address, MetaCafeWatchPrefix())) {
        return PeekSite::MetaCafe;
    }
    if (Contains(address, DailyMotionMarker())) {
        return PeekSite::DailyMotion;
    }
    return PeekSite::None;
}

}  // namespace lumio
