// Every output profile the program offers, converted from generated clips and checked with
// libavformat: container, codecs, frame size and rate, audio-only-ness.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "convert/convert_state.h"
#include "convert/transcoder.h"
#include "media_tools.h"
#include "support/temp_dir.h"

namespace lumio {
namespace {

using test::ClipKind;

// One output profile's settings. A value of -1 keeps the input's value, and an empty codec name
// leaves the choice to the container.
struct Profile {
    int index;
    const char* container;
    const char* videoCodec;
    int videoKbps;
    int frameRate;
    int width;
    int height;
    const char* audioCodec;
    const char* extension;
};

// The program's output profiles 4-12: audio numbers always kept (-1).
constexpr Profile kProfiles[] = {
    {4, "mp4", "mpeg4", 512, 30, -1, -1, "mp3", ".mp4"},
    {5, "mp4", "mpeg4", 512, 24, 480, 320, "libfaac", ".mp4"},
    {6, "mp4", "mpeg4", 512, 24, 480, 320, "libfaac", ".mp4"},
    {7, "mp4", "mpeg4", 384, 24, 320, 240, "libfaac", ".mp4"},
    {8, "mp4", "mpeg4", 512, 30, 320, 240, "libfaac", ".mp4"},
    {9, "avi", "msmpeg4v2", 512, 30, -1, -1, "mp3", ".avi"},
    {10, "asf", "wmv2", 512, 30, -1, -1, "wmav2", ".wmv"},
    {11, "flv", "", 800, -1, -1, -1, "", ".flv"},
    {12, "mp3", "none", -1, -1, -1, -1, "", ".mp3"},
};

// formatName is the name libavformat reports when probing the output. Its MP4 demuxer reports the
// combined "mov,mp4,m4a,3gp,3g2,mj2".
struct Expected {
    const char* formatName;
    AVCodecID video;  // AV_CODEC_ID_NONE: audio only
    AVCodecID audio;
};

// Maps a profile index to what probing its output must show. Profile 11 names no codecs, so its
// FLV1 video and MP3 audio are the container's defaults.
Expected ExpectedFor(int index) {
    switch (index) {
        case 4:
            return {"mov,mp4,m4a,3gp,3g2,mj2", AV_CODEC_ID_MPEG4, AV_CODEC_ID_MP3};
        case 9:
            return {"avi", AV_CODEC_ID_MSMPEG4V2, AV_CODEC_ID_MP3};
        case 10:
            return {"asf", AV_CODEC_ID_WMV2, AV_CODEC_ID_WMAV2};
        case 11:
            return {"flv", AV_CODEC_ID_FLV1, AV_CODEC_ID_MP3};
        case 12:
            return {"mp3", AV_CODEC_ID_NONE, AV_CODEC_ID_MP3};
        default:  // iPhone, iPod and PSP: "libfaac" is unknown, MP4's default AAC serves
            return {"mov,mp4,m4a,3gp,3g2,mj2", AV_CODEC_ID_MPEG4, AV_CODEC_ID_AAC};
    }
}

// The profile's numbers go into the request unchanged, -1 included. When percent is given, it
// receives the run's percentage.
int RunProfile(const Profile& p, const std::string& input, const std::string& output,
               std::atomic<int>* percent = nullptr) {
    return Convert({.inputPath = input,
                    .outputPath = output,
                    .containerName = p.container,
                    .audioCodecName = p.audioCodec,
                    .videoCodecName = p.videoCodec,
                    .videoBitRateKbps = p.videoKbps,
                    .frameRate = static_cast<double>(p.frameRate),
                    .width = p.width,
                    .height = p.height,
                    .percentOut = percent})
        .result;
}

// Sample rate and channels must equal the input's for every profile, since none of them sets audio
// numbers. For video, a size or rate of -1 means the input's value.
void ExpectProfileOutput(const Profile& p, const test::MediaInfo& input, const std::string& path) {
    const Expected expected = ExpectedFor(p.index);
    const test::MediaInfo out = test::ProbeMedia(path);
    ASSERT_TRUE(out.opened) << path;
    EXPECT_EQ(out.formatName, expected.formatName);
    EXPECT_EQ(out.audioCodec, expected.audio);
    EXPECT_EQ(out.sampleRate, input.sampleRate);
    EXPECT_EQ(out.channels, input.channels);
    if (expected.video == AV_CODEC_ID_NONE) {
        EXPECT_FALSE(out.hasVideo);
        return;
    }
    EXPECT_EQ(out.videoCodec, expected.video);
    EXPECT_EQ(out.width, p.width == -1 ? input.width : p.width);
    EXPECT_EQ(out.height, p.height == -1 ? input.height : p.height);
    // Example: a 3-second input at 25 fps, converted with profile 4 at 30 fps, should decode about
    // 90 frames, within 2.
    const double rate = p.frameRate == -1 ? input.frameRate : p.frameRate;
    EXPECT_NEAR(out.frameRate, rate, 0.01);
    EXPECT_EQ(out.decodeErrors, 0);
    // The whole clip arrives: its duration at the new rate, give or take a frame.
    EXPECT_NEAR(out.decodedVideoFrames, input.durationSeconds * rate, 2.0);
}

class ProfileFromMp4 : public ::testing::TestWithParam<Profile> {};

TEST_P(ProfileFromMp4, WritesTheDesignedContainerAndCodecs) {
    const std::string input = test::SharedClip(ClipKind::kMp4, 3);
    ASSERT_FALSE(input.empty());
    test::TempDir dir;
    const Profile& p = GetParam();
    const std::string output = dir.file(std::string("out") + p.extension);
    // percent starts at -1, so reading 100 afterwards shows the run wrote it and reached the end.
    std::atomic<int> percent{-1};
    ASSERT_EQ(RunProfile(p, input, output, &percent), kConvertFinished);
    EXPECT_EQ(percent.load(), 100);
    ExpectProfileOutput(p, test::ProbeMedia(input), output);
}

INSTANTIATE_TEST_SUITE_P(AllProfiles, ProfileFromMp4, ::testing::ValuesIn(kProfiles),
                         [](const auto& info) {
                             // Test names come from the profile index, for example Profile9.
                             return "Profile" + std::to_string(info.param.index);
                         });

// What each profile made of the 3-second clip when the stages and the codecs' threads were
// last rearranged: a change of threads or queues may change bits inside the streams (the
// MPEG-4 encoder cuts a slice per thread) but never which frames are there.
struct FrameCounts {
    int index;
    int videoFrames;
    int audioFrames;
};

// Rows follow kProfiles, so p.index - 4 picks the row, and the index check in the test guards that
// order. The video counts follow the frame rate: 89 at 30 fps, 72 at 24, and 75 for profile 11,
// which keeps the input's 25. Profile 12 has no video.
constexpr FrameCounts kFrameCounts[] = {
    {4, 89, 117}, {5, 72, 130}, {6, 72, 130},  {7, 72, 130}, {8, 89, 130},
    {9, 89, 117}, {10, 89, 64}, {11, 75, 117}, {12, 0, 117},
};

TEST_P(ProfileFromMp4, KeepsItsFrameCounts) {
    const std::string input = test::SharedClip(ClipKind::kMp4, 3);
    ASSERT_FALSE(input.empty());
    test::TempDir dir;
    const Profile& p = GetParam();
    const std::string output = dir.file(std::string("out") + p.extension);
    ASSERT_EQ(RunProfile(p, input, output), kConvertFinished);
    const test::MediaInfo out = test::ProbeMedia(output);
    const FrameCounts& expected = kFrameCounts[p.index - 4];
    ASSERT_EQ(expected.index, p.index);
    EXPECT_EQ(out.decodedVideoFrames, expected.videoFrames);
    EXPECT_EQ(out.decodedAudioFrames, expected.audioFrames);
    EXPECT_EQ(out.decodeErrors, 0);
}

// Other downloaded containers the program meets: FLV (H.264/AAC) and WebM (VP8/Opus 48 kHz).
struct OtherInput {
    ClipKind kind;
    int profileIndex;
    const char* name;
};

constexpr OtherInput kOtherInputs[] = {
    {ClipKind::kFlv, 4, "FlvToMp4"},    {ClipKind::kFlv, 12, "FlvToMp3"},
    {ClipKind::kWebm, 4, "WebmToMp4"},  {ClipKind::kWebm, 9, "WebmToAvi"},
    {ClipKind::kWebm, 10, "WebmToWmv"}, {ClipKind::kWebm, 11, "WebmToFlv"},
};

class ProfileFromOtherInput : public ::testing::TestWithParam<OtherInput> {};

TEST_P(ProfileFromOtherInput, WritesTheDesignedContainerAndCodecs) {
    const std::string input = test::SharedClip(GetParam().kind, 3);
    ASSERT_FALSE(input.empty());
    test::TempDir dir;
    const Profile& p = kProfiles[GetParam().profileIndex - 4];
    const std::string output = dir.file(std::string("out") + p.extension);
    ASSERT_EQ(RunProfile(p, input, output), kConvertFinished);
    ExpectProfileOutput(p, test::ProbeMedia(input), output);
}

INSTANTIATE_TEST_SUITE_P(Inputs, ProfileFromOtherInput, ::testing::ValuesIn(kOtherInputs),
                         [](const auto& info) { return std::string(info.param.name); });

// The sound people have today, against every profile. Surround inputs carry their tone in the
// centre channel only, so a fold-down that dropped channels instead of mixing them is silent.
std::string CentreOnly(int channels, const char* layout, int rate) {
    std::string expression;
    for (int c = 0; c < channels; ++c) {
        expression += c == 0 ? "" : "|";
        expression += c == 2 ? "0.5*sin(440*2*PI*t)" : "0";
    }
    return "aevalsrc=" + expression + ":channel_layout=" + layout +
           ":sample_rate=" + std::to_string(rate) + ":duration=1";
}

// A one-second sine source at the given sample rate, with the source's default tone.
std::string Tone(int rate) {
    return "sine=sample_rate=" + std::to_string(rate) + ":duration=1";
}

struct SoundInput {
    const char* name;
    const char* extension;
    bool video;
    std::string audio;  // lavfi source; empty for a video without sound
    std::vector<std::string> codecs;
    int aacChannels;    // what the MP4 profiles with AAC keep (every channel count up to 8)
    int otherChannels;  // MP3 and WMA take at most two
    int aacRate;
    int otherRate;  // MP3 and WMA go up to 48 kHz
};

// Shared H.264 settings for the test inputs: libx264 at its fastest preset, in 4:2:0 pixels.
const std::vector<std::string> kH264 = {"-c:v",      "libx264",  "-preset",
                                        "ultrafast", "-pix_fmt", "yuv420p"};

// codecs is taken by value, so the extended copy is returned and kH264 stays as it was.
std::vector<std::string> With(std::vector<std::string> codecs,
                              const std::vector<std::string>& more) {
    codecs.insert(codecs.end(), more.begin(), more.end());
    return codecs;
}

// StereoAt96k shows the rate rule: AAC keeps 96000 while MP3 and WMA get 48000. The surround rows
// keep 6 or 8 channels under AAC and fold down to 2 everywhere else.
const SoundInput kSoundInputs[] = {
    {"Surround51At48k", ".mp4", true, CentreOnly(6, "5.1", 48000), With(kH264, {"-c:a", "aac"}), 6,
     2, 48000, 48000},
    {"Surround71At22k", ".mp4", true, CentreOnly(8, "7.1", 22050), With(kH264, {"-c:a", "aac"}), 8,
     2, 22050, 22050},
    {"MonoAt22k", ".mp4", true, Tone(22050), With(kH264, {"-c:a", "aac"}), 1, 1, 22050, 22050},
    {"StereoAt96k", ".mp4", true, Tone(96000), With(kH264, {"-ac", "2", "-c:a", "aac"}), 2, 2,
     96000, 48000},
    {"AudioOnlyMp3",
     ".mp3",
     false,
     Tone(44100),
     {"-ac", "2", "-c:a", "libmp3lame"},
     2,
     2,
     44100,
     44100},
    {"AudioOnlyM4a", ".m4a", false, Tone(44100), {"-ac", "2", "-c:a", "aac"}, 2, 2, 44100, 44100},
    {"AudioOnlyOpus",
     ".opus",
     false,
     Tone(48000),
     {"-ac", "2", "-c:a", "libopus"},
     2,
     2,
     48000,
     48000},
    {"VideoWithoutSound", ".mp4", true, "", kH264, 0, 0, 0, 0},
};

// The video source, a 64×48 test picture at 10 fps for one second, comes first, then the audio
// source, then the encoder options and the output path.
bool MakeSoundInput(const SoundInput& in, const std::string& path) {
    std::vector<std::string> arguments;
    if (in.video) {
        arguments = {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=10:duration=1"};
    }
    if (!in.audio.empty()) {
        arguments.insert(arguments.end(), {"-f", "lavfi", "-i", in.audio});
    }
    arguments.insert(arguments.end(), in.codecs.begin(), in.codecs.end());
    arguments.push_back(path);
    return test::RunFfmpeg(arguments);
}

class SoundAgainstProfiles : public ::testing::TestWithParam<SoundInput> {};

TEST_P(SoundAgainstProfiles, FoldsResamplesOrRefusesAsTheEncoderNeeds) {
    const SoundInput& in = GetParam();
    test::TempDir dir;
    const std::string input = dir.file(std::string("input") + in.extension);
    ASSERT_TRUE(MakeSoundInput(in, input));
    // Only VideoWithoutSound has 0 here, so it is the one input without audio.
    const bool hasAudio = in.aacChannels > 0;
    for (const Profile& p : kProfiles) {
        SCOPED_TRACE("profile " + std::to_string(p.index));
        const bool audioOnly = p.index == 12;
        const bool aac = p.index >= 5 && p.index <= 8;
        const std::string output = dir.file("out" + std::to_string(p.index) + p.extension);
        const int result = RunProfile(p, input, output);
        // Profile 12 without sound is refused with the result 2. A video profile given an
        // audio-only input returns kConvertFailed. Neither leaves a file.
        if (audioOnly ? !hasAudio : !in.video) {
            // A video profile needs a picture; MP3 needs sound.
            EXPECT_EQ(result, audioOnly ? 2 : kConvertFailed);
            EXPECT_FALSE(std::filesystem::exists(output));
            continue;
        }
        ASSERT_EQ(result, kConvertFinished);
        const test::MediaInfo out = test::ProbeMedia(output);
        EXPECT_EQ(out.hasVideo, !audioOnly);
        EXPECT_EQ(out.hasAudio, hasAudio);
        if (!hasAudio) {
            continue;
        }
        EXPECT_EQ(out.audioCodec, ExpectedFor(p.index).audio);
        // Channel counts and rates come from the row's aac or other column, depending on whether
        // profiles 5 to 8 are being tested.
        EXPECT_EQ(out.channels, aac ? in.aacChannels : in.otherChannels);
        EXPECT_EQ(out.sampleRate, aac ? in.aacRate : in.otherRate);
        const std::vector<double> levels = test::AudioChannelLevels(output);
        // levels must have one entry per output channel before the loudest and quietest can be
        // compared.
        ASSERT_EQ(static_cast<int>(levels.size()), out.channels);
        const double loudest = *std::max_element(levels.begin(), levels.end());
        const double quietest = *std::min_element(levels.begin(), levels.end());
        // Folded to stereo, the centre reaches both sides; kept surround keeps it in the centre.
        EXPECT_GT(out.channels <= 2 ? quietest : loudest, 0.05);
    }
}

INSTANTIATE_TEST_SUITE_P(Inputs, SoundAgainstProfiles, ::testing::ValuesIn(kSoundInputs),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace lumio
