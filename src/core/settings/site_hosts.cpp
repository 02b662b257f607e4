/*
 * Gives the host name of each supported site, read from the environment on every call and falling
 * back to a built-in name.
 */
#include "core/settings/site_hosts.h"

#include <cstdlib>

namespace lumio {
namespace {

std::string FromEnvironment(const char* name, const char* fallback) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? value : fallback;
}

}  // namespace

std::string YouTubeHost() {
    return FromEnvironment("LUMIO_YOUTUBE_HOST", "www.youtube.com");
}
std::string MetaCafeHost() {
    return FromEnvironment("LUMIO_METACAFE_HOST", "www.metacafe.com");
}
std::string DailyMotionDomain() {
    return FromEnvironment("LUMIO_DAILYMOTION_DOMAIN", "dailymotion.com");
}
std::string MetaCafeMediaHost() {
    return FromEnvironment("LUMIO_METACAFE_MEDIA_HOST", "akvideos.metacafe.com");
}

}  // namespace lumio
