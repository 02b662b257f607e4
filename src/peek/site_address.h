#pragma once

#include <string>

namespace lumio {

enum class PeekSite { None, YouTube, MetaCafe, DailyMotion };

// Whether an address is worth a START, rewriting it in place to what the download reads:
// - a watch page of one of the three sites in any of its forms (share links, embeds, mobile
//   and short hosts, a YouTube "#!" fragment, no scheme) becomes the site's canonical watch
//   address (see peek/watch_forms.h) and is accepted;
// - any other http or https address (one typed without a scheme gets "http://") is accepted as
//   a media file as it stands: the download's first response decides;
// - refused: an address on a site's own host that is none of its forms, or whose ID holds
//   characters no ID holds; an address with a user part, a blank or another scheme.
bool IsSupportedAddress(std::string& address);

// Which analyser reads the address; None means it is taken as a media address as it stands.
// A watch address is read from its start: the scheme "http" or "https", then "://", the site's
// host exactly (any case, the port as the host setting names it; for DailyMotion the domain or
// a name under it; no user part), then the site's watch path: YouTube "/watch" followed by "?",
// "#" or nothing, MetaCafe "/watch/", DailyMotion "/video/". A site's address anywhere else in
// the text does not count: the page is fetched from the address's own host.
PeekSite ClassifyAddress(const std::string& address);

}  // namespace lumio
