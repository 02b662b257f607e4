#pragma once

#include <optional>
#include <string>

#include "convert/transcoder.h"
#include "core/files/output_format.h"

namespace lumio {

// What a conversion to one entry of the output-format list asks of the transcoder. -1 in a
// number keeps the input's value; an empty codec name takes the container's default.
struct OutputProfile {
    std::string containerName;
    std::string audioCodecName;
    int audioChannels = -1;
    int audioBitRateKbps = -1;
    int audioSampleRate = -1;
    std::string videoCodecName;
    int videoBitRateKbps = -1;
    int frameRate = -1;
    int width = -1;
    int height = -1;
    std::string extension;  // with its dot
};

// The profile of a list entry that converts (4-12); nothing for the others.
std::optional<OutputProfile> ProfileForFormat(int formatIndex);

// The transcoder's request for converting input into output with the profile.
ConvertRequest ConvertRequestFor(const OutputProfile& profile, const std::string& input,
                                 const std::string& output);

// True when a download at downloadedPath is used as it is for the list entry: the four
// "Without Conversion" entries, and the MP4 and FLV entries when the download already has that
// container (extensions compared without regard to case).
bool IsConversionUnneeded(int formatIndex, const std::string& downloadedPath);

}  // namespace lumio
