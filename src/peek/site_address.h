#pragma once

#include <string>

namespace lumio {

enum class PeekSite { None, YouTube, MetaCafe, DailyMotion };

// True for a watch-page address of one of the three sites, over http or https. A YouTube address
// written with
// "#!" after the watch path is rewritten in place to the "?" form first.
bool IsSupportedAddress(std::string& address);

// Which analyser reads the address; None means it is taken as a media address as it stands.
PeekSite ClassifyAddress(const std::string& address);

}  // namespace lumio
