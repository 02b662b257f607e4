#include "convert/output_profiles.h"

#include <strings.h>

namespace lumio {
namespace {

OutputProfile Profile(const char* container, const char* videoCodec, int videoKbps, int rate,
                      int width, int height, const char* audioCodec, const char* extension) {
    OutputProfile p;
    p.containerName = container;
    p.videoCodecName = videoCodec;
    p.videoBitRateKbps = videoKbps;
    p.frameRate = rate;
    p.width = width;
    p.height = height;
    p.audioCodecName = audioCodec;
    p.extension = extension;
    return p;
}

std::string ExtensionOf(const std::string& path) {
    const auto dot = path.rfind('.');
    const auto slash = path.rfind('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
        return {};
    }
    return path.substr(dot + 1);
}

}  // namespace

std::optional<OutputProfile> ProfileForFormat(int formatIndex) {
    switch (formatIndex) {
        case 4:
            return Profile("mp4", "mpeg4", 512, 30, -1, -1, "mp3", ".mp4");
        case 5:
            return Profile("mp4", "mpeg4", 512, 24, 480, 320, "libfaac", ".mp4");
        case 6:
            return Profile("mp4", "mpeg4", 512, 24, 480, 320, "libfaac", ".mp4");
        case 7:
            return Profile("mp4", "mpeg4", 384, 24, 320, 240, "libfaac", ".mp4");
        case 8:
            return Profile("mp4", "mpeg4", 512, 30, 320, 240, "libfaac", ".mp4");
        case 9:
            return Profile("avi", "msmpeg4v2", 512, 30, -1, -1, "mp3", ".avi");
        case 10:
            return Profile("asf", "wmv2", 512, 30, -1, -1, "wmav2", ".wmv");
        case 11:
            return Profile("flv", "", 800, -1, -1, -1, "", ".flv");
        case 12:
            return Profile("mp3", "none", -1, -1, -1, -1, "", ".mp3");
        default:
            return std::nullopt;
    }
}

bool IsConversionUnneeded(int formatIndex, const std::string& downloadedPath) {
    if (formatIndex >= 0 && formatIndex < kFirstConvertingFormat) {
        return true;
    }
    const std::string extension = ExtensionOf(downloadedPath);
    return (formatIndex == 4 && strcasecmp(extension.c_str(), "mp4") == 0) ||
           (formatIndex == 11 && strcasecmp(extension.c_str(), "flv") == 0);
}

}  // namespace lumio
