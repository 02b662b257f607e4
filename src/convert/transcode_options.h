#pragma once

#include <climits>
#include <cstdint>
#include <string>

#include "convert/av_ptr.h"

namespace lumio {

// The settings of one run. Convert starts from these defaults every time, copies what the
// input has over them, then lays the caller's values on top.
struct TranscodeOptions {
    std::string containerName;
    std::string videoCodecName;
    std::string audioCodecName;
    bool videoDisabled = false;
    bool audioDisabled = false;

    int frameWidth = 0;
    int frameHeight = 0;
    AVRational frameRate{0, 0};
    float frameAspectRatio = 0.0f;
    AVPixelFormat pixelFormat = AV_PIX_FMT_NONE;
    int64_t videoBitRate = 0;

    int audioSampleRate = 44100;
    int audioChannels = 1;
    av::ChannelLayout audioChannelLayout;
    AVSampleFormat sampleFormat = AV_SAMPLE_FMT_NONE;
    int64_t audioBitRate = 64000;

    int scalerFlags = SWS_BICUBIC;
    int intraDcPrecision = 8;  // the encoder is given this minus 8
    int videoSyncMethod = -1;  // automatic
    double timestampJumpThresholdSeconds = 10.0;
    float muxPreloadSeconds = 0.5f;
    float muxMaxDelaySeconds = 0.7f;
    int64_t maxVideoFrames = INT_MAX;
    int64_t maxAudioFrames = INT_MAX;
    // 0 shares the cores between the video's decoder and encoder (PlanCodecThreads) and lets
    // the other codecs pick their own count; any other number is every codec's.
    int codecThreads = 0;
};

}  // namespace lumio
