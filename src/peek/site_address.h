#pragma once

#include <string>

namespace lumio {

enum class PeekSite { None, YouTube, MetaCafe, DailyMotion };

// True for a watch-page address of one of the three sites. A YouTube watch address written with
// "#" (or "#!") after the watch path is rewritten in place to the "?" form first.
bool IsSupportedAddress(std::string& address);

// Which analyser reads the address; None means it is taken as a media address as it stands.
// A watch address is read from its start: the scheme "http" or "https", then "://", the site's
// host exactly (any case, the port as the host setting names it; for DailyMotion the domain or
// a name under it; no user part), then the site's watch path: YouTube "/watch" followed by "?",
// "#" or nothing, MetaCafe "/watch/", DailyMotion "/video/". A site's address anywhere else in
// the text does not count: the page is fetched from the address's own host.
PeekSite ClassifyAddress(const std::string& address);

}  // namespace lumio
