#pragma once

#include <string>

namespace lumio {

// Host names of the supported sites. Each has a default and an environment override, so that
// tests (and users behind mirrors) can point the program elsewhere.
std::string YouTubeHost();        // LUMIO_YOUTUBE_HOST, default www.youtube.com
std::string MetaCafeHost();       // LUMIO_METACAFE_HOST, default www.metacafe.com
std::string DailyMotionDomain();  // LUMIO_DAILYMOTION_DOMAIN, default dailymotion.com
std::string MetaCafeMediaHost();  // LUMIO_METACAFE_MEDIA_HOST, default akvideos.metacafe.com

}  // namespace lumio
