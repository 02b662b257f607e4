/*
 * Maps output-format list entries to transcoder settings and decides when a download needs no
 * conversion. ProfileForFormat builds one profile per converting entry, ConvertRequestFor copies a
 * profile field by field into the transcoder's request, and IsConversionUnneeded compares the
 * download's extension with the entry's container.
 */
#include "convert/output_profiles.h"

#include <strings.h>

#include "platform/path_parts.h"

namespace lumio {
namespace {

// Sets only the fields given; the audio channel count, bit rate and sample rate keep their -1
// defaults, which keep the input's values.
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

}  // namespace

std::optional<OutputProfile> ProfileForFormat(int formatIndex) {
    switch (formatIndex) {
        case kOutputFormatMp4OriginalSize:
            // Width and height of -1 keep the input's picture size.
            return Profile("mp4", "mpeg4", 512, 30, -1, -1, "mp3", ".mp4");
        case kOutputFormatIPhone:
            // The iPhone and iPod touch entries share the same settings.
            return Profile("mp4", "mpeg4", 512, 24, 480, 320, "libfaac", ".mp4");
        case kOutputFormatIPodTouch:
            return Profile("mp4", "mpeg4", 512, 24, 480, 320, "libfaac", ".mp4");
        case kOutputFormatIPodNano:
            return Profile("mp4", "mpeg4", 384, 24, 320, 240, "libfaac", ".mp4");
        case kOutputFormatPsp:
            return Profile("mp4", "mpeg4", 512, 30, 320, 240, "libfaac", ".mp4");
        case kOutputFormatAvi:
            return Profile("avi", "msmpeg4v2", 512, 30, -1, -1, "mp3", ".avi");
        case kOutputFormatWmv:
            return Profile("asf", "wmv2", 512, 30, -1, -1, "wmav2", ".wmv");
        case kOutputFormatFlvConverted:
            // Empty codec names take the container's defaults; only the video bit rate is set.
            return Profile("flv", "", 800, -1, -1, -1, "", ".flv");
        case kOutputFormatMp3:
            // The video codec is the literal name "none", unlike the empty names that take a
            // default.
            return Profile("mp3", "none", -1, -1, -1, -1, "", ".mp3");
        // Any index without a case here, including entries that keep the download, yields nothing.
        default:
            return std::nullopt;
    }
}

ConvertRequest ConvertRequestFor(const OutputProfile& profile, const std::string& input,
                                 const std::string& output) {
    return {.inputPath = input,
            .outputPath = output,
            .containerName = profile.containerName,
            .audioCodecName = profile.audioCodecName,
            .audioChannels = profile.audioChannels,
            .audioBitRateKbps = profile.audioBitRateKbps,
            .audioSampleRate = profile.audioSampleRate,
            .videoCodecName = profile.videoCodecName,
            .videoBitRateKbps = profile.videoBitRateKbps,
            .frameRate = static_cast<double>(profile.frameRate),
            .width = profile.width,
            .height = profile.height};
}

bool IsConversionUnneeded(int formatIndex, const std::string& downloadedPath) {
    // Entries that keep the download return true whatever its extension.
    if (KeepsDownloadUnconverted(formatIndex)) {
        return true;
    }
    const std::string extension(platform::ExtensionWithDot(downloadedPath));
    // E.g. the MP4 original-size entry with "clip.MP4": strcasecmp matches ".mp4", so true; with
    // "clip.flv" it is false.
    return (formatIndex == kOutputFormatMp4OriginalSize &&
            strcasecmp(extension.c_str(), ".mp4") == 0) ||
           (formatIndex == kOutputFormatFlvConverted && strcasecmp(extension.c_str(), ".flv") == 0);
}

}  // namespace lumio
