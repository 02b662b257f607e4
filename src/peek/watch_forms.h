#pragma once

#include <string>

#include "peek/web_address.h"

namespace lumio::peek {

// What an address of one site's hosts is: the site's watch page in the form its analyser reads
// (the share, embed and mobile forms rewritten to it), or a refusal (a site's host, but none of
// its forms, or an ID with characters no ID holds). kOtherHost: none of the site's hosts.
struct WatchForm {
    enum class Kind { kOtherHost, kWatchPage, kRefused };
    Kind kind = Kind::kOtherHost;
    std::string address{};  // kWatchPage: the canonical watch address
};

// YouTube: its host with "www." and "m." and without, "youtu.be/ID", "youtube-nocookie.com"
// embeds; "/watch?v=ID", "/shorts/ID", "/embed/ID", "/v/ID" become "/watch?v=ID" on the
// YouTube host setting, every other parameter dropped.
WatchForm YouTubeWatchForm(const WebAddressParts& parts);

// MetaCafe: "/watch/..." on its host, as it stands.
WatchForm MetaCafeWatchForm(const WebAddressParts& parts);

// DailyMotion: "/video/..." in its domain as it stands; "/embed/video/ID" and "dai.ly/ID"
// become "/video/ID". Only the domain with "www." and "m." and without refuses other paths:
// the other names in the domain serve files.
WatchForm DailyMotionWatchForm(const WebAddressParts& parts);

}  // namespace lumio::peek
