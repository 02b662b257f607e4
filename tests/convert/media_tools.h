#pragma once

#include <string>
#include <vector>

extern "C" {
#include <libavcodec/codec_id.h>
}

namespace lumio::test {

// Runs the ffmpeg command line with these arguments (after "-hide_banner -loglevel error
// -nostdin -y"); true when it exits with 0.
bool RunFfmpeg(const std::vector<std::string>& arguments);

enum class ClipKind { kMp4, kFlv, kWebm, kAudioOnlyM4a };

// A generated test clip: 320x240 at 25 fps with a 44.1 kHz stereo tone (H.264/AAC at 96 kbit/s
// in MP4 and FLV, VP8/Opus in WebM, AAC alone in .m4a).
bool MakeClip(ClipKind kind, const std::string& path, int seconds);

// What a file holds, as libavformat and the decoders see it.
struct MediaInfo {
    bool opened = false;
    std::string formatName;
    bool hasVideo = false;
    bool hasAudio = false;
    AVCodecID videoCodec = AV_CODEC_ID_NONE;
    AVCodecID audioCodec = AV_CODEC_ID_NONE;
    int width = 0;
    int height = 0;
    double frameRate = 0;  // the video stream's base rate
    int sampleRate = 0;
    int channels = 0;
    long long audioBitRate = 0;
    double durationSeconds = 0;
    int decodedVideoFrames = 0;  // every video packet decoded
    int decodedAudioFrames = 0;  // every audio packet of the first audio stream decoded
    int decodeErrors = 0;
};

MediaInfo ProbeMedia(const std::string& path);

// What two conversions of one input must agree on, as one line for an equality check:
// container, which streams, their codecs, the picture size, the decoded video frames and the
// duration.
std::string StreamsAndFrames(const MediaInfo& info);

// The loudness (root mean square, full scale 1) of each channel of the first audio stream,
// decoded whole; empty when the file has no audio.
std::vector<double> AudioChannelLevels(const std::string& path);

}  // namespace lumio::test

namespace lumio::test {

// A clip made once per test process in a private folder; empty when ffmpeg failed.
std::string SharedClip(ClipKind kind, int seconds);

// Writes an MP4 clip's media data without the index that follows it, which the libraries
// refuse with "moov atom not found".
bool WriteMediaWithoutIndex(const std::string& path);

}  // namespace lumio::test
