// How a run ends: stop, cancel, refused requests, bad inputs, codec fallbacks, progress.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "convert/convert_state.h"
#include "convert/transcoder.h"
#include "media_tools.h"
#include "platform/trace.h"
#include "support/temp_dir.h"

namespace lumio {
namespace {

using test::ClipKind;
namespace fs = std::filesystem;

// The stop flag and progress counters are process-wide, so each test starts and ends with them
// cleared.
class TranscoderRun : public ::testing::Test {
protected:
    void SetUp() override {
        ConversionStopFlag() = 0;
        GetConvertProgressCounters().Clear();
    }
    void TearDown() override { ConversionStopFlag() = 0; }

    // The request is MP4 with MPEG-4 video and MP3 audio at 512 kbps and 30 fps. cancel is a flag
    // of this run alone, apart from the process-wide stop flag.
    static ConvertOutcome RunToMp4(const std::string& input, const std::string& output,
                                   const std::atomic<int>* cancel = nullptr) {
        return Convert({.inputPath = input,
                        .outputPath = output,
                        .containerName = "mp4",
                        .audioCodecName = "mp3",
                        .videoCodecName = "mpeg4",
                        .videoBitRateKbps = 512,
                        .frameRate = 30,
                        .cancelFlag = cancel});
    }
    static int ToMp4(const std::string& input, const std::string& output,
                     const std::atomic<int>* cancel = nullptr) {
        return RunToMp4(input, output, cancel).result;
    }

    test::TempDir dir_;
};

// Raises `flag` once the run has decoded a few pictures, from another thread, as STOP does.
std::thread RaiseWhenStarted(std::atomic<int>& flag) {
    // Polls done every millisecond until it reaches 10 or 60 seconds pass, and raises the flag
    // either way, so the run is stopped even if progress never arrives.
    return std::thread([&flag] {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (GetConvertProgressCounters().done.load() < 10 &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        flag = 1;
    });
}

TEST_F(TranscoderRun, StopMidRunKeepsAShorterCompleteFile) {
    const std::string input = test::SharedClip(ClipKind::kMp4, 10);
    ASSERT_FALSE(input.empty());
    const std::string output = dir_.file("out.mp4");
    // Stop raises the shared flag, and the run must still finish its file. Cancel, below, uses the
    // run's own flag and deletes the output.
    std::thread stopper = RaiseWhenStarted(ConversionStopFlag());
    const int result = ToMp4(input, output);
    stopper.join();
    EXPECT_EQ(result, kConvertStopped);
    const test::MediaInfo out = test::ProbeMedia(output);
    ASSERT_TRUE(out.opened) << "the trailer must be written after a stop";
    EXPECT_EQ(out.decodeErrors, 0);
    EXPECT_GT(out.decodedVideoFrames, 0);
    // 10 seconds at 30 fps is 300 frames. Fewer than 270 shows the run ended early instead of
    // finishing.
    EXPECT_LT(out.decodedVideoFrames, 10 * 30 - 30);
    EXPECT_TRUE(out.hasAudio);
}

TEST_F(TranscoderRun, StopRaisedBeforeTheRunStillReportsStopped) {
    const std::string input = test::SharedClip(ClipKind::kMp4, 3);
    ASSERT_FALSE(input.empty());
    // With the flag raised before Convert starts, the result is still kConvertStopped, not
    // finished or failed.
    ConversionStopFlag() = 1;
    EXPECT_EQ(ToMp4(input, dir_.file("out.mp4")), kConvertStopped);
}

TEST_F(TranscoderRun, CancelDeletesTheOutput) {
    const std::string input = test::SharedClip(ClipKind::kMp4, 10);
    ASSERT_FALSE(input.empty());
    const std::string output = dir_.file("out.mp4");
    std::atomic<int> cancel{0};
    std::thread canceller = RaiseWhenStarted(cancel);
    // Ending through the cancel flag gives kConvertFailed and leaves no output file.
    const int result = ToMp4(input, output, &cancel);
    canceller.join();
    EXPECT_EQ(result, kConvertFailed);
    EXPECT_FALSE(fs::exists(output));
}

struct RefusedRequest {
    const char* name;
    const char* container;
    double frameRate;
    int width;
    int height;
    int result;
};

// Odd widths or heights and a zero frame rate give kConvertFailed. An unknown container gives the
// result 2. Every case is refused before the output file is created.
constexpr RefusedRequest kRefused[] = {
    {"OddWidth", "mp4", 30, 321, 240, kConvertFailed},
    {"OddHeight", "mp4", 30, 320, 239, kConvertFailed},
    {"ZeroFrameRate", "mp4", 0, -1, -1, kConvertFailed},
    {"UnknownContainer", "no-such-container", 30, -1, -1, 2},
};

class RefusedBeforeOutput : public TranscoderRun,
                            public ::testing::WithParamInterface<RefusedRequest> {};

TEST_P(RefusedBeforeOutput, CreatesNoFile) {
    const std::string input = test::SharedClip(ClipKind::kMp4, 3);
    ASSERT_FALSE(input.empty());
    const RefusedRequest& r = GetParam();
    const std::string output = dir_.file("out.mp4");
    EXPECT_EQ(Convert({.inputPath = input,
                       .outputPath = output,
                       .containerName = r.container,
                       .audioCodecName = "mp3",
                       .videoCodecName = "mpeg4",
                       .videoBitRateKbps = 512,
                       .frameRate = r.frameRate,
                       .width = r.width,
                       .height = r.height})
                  .result,
              r.result);
    EXPECT_FALSE(fs::exists(output));
}

INSTANTIATE_TEST_SUITE_P(Requests, RefusedBeforeOutput, ::testing::ValuesIn(kRefused),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TranscoderRun, ExistingOutputIsRefusedAndLeftAlone) {
    const std::string input = test::SharedClip(ClipKind::kMp4, 3);
    ASSERT_FALSE(input.empty());
    const std::string output = dir_.file("out.mp4");
    test::WriteWholeFile(output, "keep me");
    // An output that already exists gives the result 2, and its bytes stay exactly as written.
    EXPECT_EQ(ToMp4(input, output), 2);
    EXPECT_EQ(test::ReadWholeFile(output), "keep me");
}

// Inputs that cannot be converted: each fails with -1 and leaves no output behind.
enum class BadInput { kMissing, kRandomBytes, kAudioOnly, kHeaderWithoutMedia };

// Returns the input path for Convert, or an empty string when the ffmpeg step or the search for
// mdat fails, which the test's ASSERT catches. kMissing names a file that is never written.
std::string MakeBadInput(BadInput kind, const test::TempDir& dir) {
    const std::string path = dir.file("input.mp4");
    switch (kind) {
        case BadInput::kMissing:
            return dir.file("missing.mp4");
        case BadInput::kRandomBytes: {
            // Seed 7 gives the same 64 KiB of bytes on every run.
            std::mt19937 random(7);
            std::string bytes(64 * 1024, '\0');
            for (char& c : bytes) {
                c = static_cast<char>(random());
            }
            test::WriteWholeFile(path, bytes);
            return path;
        }
        case BadInput::kAudioOnly:
            // Audio only: the MP4 request also needs a picture, so this input fails as well.
            return test::SharedClip(ClipKind::kAudioOnlyM4a, 3);
        case BadInput::kHeaderWithoutMedia: {
            // The index up front, the media data cut off: opens fine, yields no packet.
            const std::string whole = dir.file("whole.mp4");
            if (!test::RunFfmpeg({"-i", test::SharedClip(ClipKind::kMp4, 3), "-c", "copy",
                                  "-movflags", "+faststart", whole})) {
                return {};
            }
            const std::string bytes = test::ReadWholeFile(whole);
            // The cut keeps everything up to and including the "mdat" type bytes. The index is
            // intact, but the media box has no payload.
            const size_t media = bytes.find("mdat");
            if (media == std::string::npos) {
                return {};
            }
            test::WriteWholeFile(path, bytes.substr(0, media + 4));
            return path;
        }
    }
    return {};
}

class FailingInput : public TranscoderRun, public ::testing::WithParamInterface<BadInput> {};

TEST_P(FailingInput, FailsWithoutOutput) {
    const std::string input = MakeBadInput(GetParam(), dir_);
    ASSERT_FALSE(input.empty());
    const std::string output = dir_.file("out.mp4");
    EXPECT_EQ(ToMp4(input, output), kConvertFailed);
    EXPECT_FALSE(fs::exists(output));
}

// The enum's value indexes kNames, so the array must stay in the enum's order.
std::string BadInputName(const ::testing::TestParamInfo<BadInput>& info) {
    static const char* const kNames[] = {"Missing", "RandomBytes", "AudioOnly",
                                         "HeaderWithoutMedia"};
    return kNames[static_cast<int>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(Inputs, FailingInput,
                         ::testing::Values(BadInput::kMissing, BadInput::kRandomBytes,
                                           BadInput::kAudioOnly, BadInput::kHeaderWithoutMedia),
                         BadInputName);

// Names the libraries do not know as an encoder of that medium: the container's default.
struct CodecFallback {
    const char* name;
    const char* container;
    const char* videoCodec;
    const char* audioCodec;
    AVCodecID expectedVideo;
    AVCodecID expectedAudio;
};

// An audio encoder's name given for video counts as unknown. Empty names with an empty container
// still finish, with the same codecs the AVI rows expect.
constexpr CodecFallback kFallbacks[] = {
    {"UnknownVideoName", "avi", "no-such-codec", "mp3", AV_CODEC_ID_MPEG4, AV_CODEC_ID_MP3},
    {"AudioNameForVideo", "avi", "mp3", "mp3", AV_CODEC_ID_MPEG4, AV_CODEC_ID_MP3},
    {"UnknownAudioName", "asf", "wmv2", "libfaac", AV_CODEC_ID_WMV2, AV_CODEC_ID_WMAV2},
    {"EmptyNamesAndContainer", "", "", "", AV_CODEC_ID_MPEG4, AV_CODEC_ID_MP3},
};

class CodecNameFallback : public TranscoderRun,
                          public ::testing::WithParamInterface<CodecFallback> {};

TEST_P(CodecNameFallback, UsesTheContainerDefault) {
    const std::string input = test::SharedClip(ClipKind::kMp4, 3);
    ASSERT_FALSE(input.empty());
    const CodecFallback& c = GetParam();
    const std::string output = dir_.file("out.avi");
    ASSERT_EQ(Convert({.inputPath = input,
                       .outputPath = output,
                       .containerName = c.container,
                       .audioCodecName = c.audioCodec,
                       .videoCodecName = c.videoCodec,
                       .videoBitRateKbps = 512,
                       .frameRate = 30})
                  .result,
              kConvertFinished);
    const test::MediaInfo out = test::ProbeMedia(output);
    EXPECT_EQ(out.videoCodec, c.expectedVideo);
    EXPECT_EQ(out.audioCodec, c.expectedAudio);
}

INSTANTIATE_TEST_SUITE_P(Names, CodecNameFallback, ::testing::ValuesIn(kFallbacks),
                         [](const auto& info) { return std::string(info.param.name); });

// Two transport-stream clips glued byte for byte: the clock starts again and the picture size
// changes midway. The clock is folded back into one timeline and every picture is scaled to
// the output's size.
TEST_F(TranscoderRun, TransportStreamWithClockRestartAndSizeChange) {
    const std::string first = dir_.file("first.ts");
    const std::string second = dir_.file("second.ts");
    // Two 2-second clips at 25 fps, in MPEG-2 video and MP2 audio, the first at 320x240 and the
    // second at 160x120.
    for (const auto& [path, size] : {std::pair{first, "320x240"}, std::pair{second, "160x120"}}) {
        ASSERT_TRUE(test::RunFfmpeg({"-f", "lavfi", "-i",
                                     std::string("testsrc=size=") + size + ":rate=25:duration=2",
                                     "-f", "lavfi", "-i", "sine=sample_rate=44100:duration=2",
                                     "-c:v", "mpeg2video", "-c:a", "mp2", path}));
    }
    const std::string input = dir_.file("joined.ts");
    test::WriteWholeFile(input, test::ReadWholeFile(first) + test::ReadWholeFile(second));
    const std::string output = dir_.file("out.mp4");
    ASSERT_EQ(ToMp4(input, output), kConvertFinished);
    const test::MediaInfo out = test::ProbeMedia(output);
    // The output keeps the first clip's size, 320x240, so the second half is scaled up to it.
    EXPECT_EQ(out.width, 320);
    EXPECT_EQ(out.height, 240);
    EXPECT_EQ(out.decodeErrors, 0);
    // 4 seconds at the 30 fps output rate is 120 frames, with 15 either way as slack around the
    // join.
    EXPECT_NEAR(out.decodedVideoFrames, 4 * 30, 15);
}

TEST_F(TranscoderRun, AudioSettingsAreKeptOrReplaced) {
    const std::string input = test::SharedClip(ClipKind::kMp4, 3);
    ASSERT_FALSE(input.empty());
    const std::string kept = dir_.file("kept.mp3");
    ASSERT_EQ(Convert({.inputPath = input,
                       .outputPath = kept,
                       .containerName = "mp3",
                       .videoCodecName = "none"})
                  .result,
              kConvertFinished);
    const test::MediaInfo keptInfo = test::ProbeMedia(kept);
    // With no audio numbers in the request, the input's 96 kbps, 44100 Hz and two channels carry
    // over.
    EXPECT_EQ(keptInfo.audioBitRate, 96000) << "the input's bit rate is carried over";
    EXPECT_EQ(keptInfo.sampleRate, 44100);
    EXPECT_EQ(keptInfo.channels, 2);

    const std::string replaced = dir_.file("replaced.mp3");
    ASSERT_EQ(Convert({.inputPath = input,
                       .outputPath = replaced,
                       .containerName = "mp3",
                       .audioChannels = 1,
                       .audioBitRateKbps = 64,
                       .audioSampleRate = 22050,
                       .videoCodecName = "none"})
                  .result,
              kConvertFinished);
    const test::MediaInfo replacedInfo = test::ProbeMedia(replaced);
    EXPECT_EQ(replacedInfo.audioBitRate, 64000);
    EXPECT_EQ(replacedInfo.sampleRate, 22050);
    EXPECT_EQ(replacedInfo.channels, 1);
    // Resampling to 22050 Hz mono must leave the length at about 3 seconds.
    EXPECT_NEAR(replacedInfo.durationSeconds, 3.0, 0.1);
}

TEST_F(TranscoderRun, LibraryLogGoesToTheTraceAndEachFailureKeepsItsOwnLastError) {
    std::mutex linesMutex;
    std::vector<std::string> lines;
    // The library can log from any thread, so the collected lines are guarded by linesMutex.
    platform::SetTraceSink([&](std::string_view line) {
        std::lock_guard<std::mutex> lock(linesMutex);
        lines.emplace_back(line);
    });
    const std::string broken = dir_.file("no-index.mp4");
    ASSERT_TRUE(test::WriteMediaWithoutIndex(broken));
    const ConvertOutcome brokenRun = RunToMp4(broken, dir_.file("a.mp4"));
    EXPECT_EQ(brokenRun.result, kConvertFailed);
    // libraryError holds the last library message seen during this run.
    EXPECT_EQ(brokenRun.libraryError, "moov atom not found");

    // A failure of the transcoder's own, with nothing from the libraries, names nothing.
    const std::string audioOnly = test::SharedClip(ClipKind::kAudioOnlyM4a, 3);
    const ConvertOutcome audioOnlyRun = RunToMp4(audioOnly, dir_.file("b.mp4"));
    EXPECT_EQ(audioOnlyRun.result, kConvertFailed);
    // An empty libraryError here shows the first run's message did not carry over into this one.
    EXPECT_EQ(audioOnlyRun.libraryError, "");
    // The sink is removed before lines is read, so no later log line can change the count.
    platform::SetTraceSink({});

    std::lock_guard<std::mutex> lock(linesMutex);
    // The message must reach the trace exactly once, as a line ending in \r\n.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) {
                                return line.find("moov atom not found") != std::string::npos &&
                                       line.size() > 2 && line.substr(line.size() - 2) == "\r\n";
                            }),
              1);
}

TEST_F(TranscoderRun, ProgressCountsFramesForVideoAndBytesForAudioOnly) {
    const std::string input = test::SharedClip(ClipKind::kMp4, 3);
    ASSERT_FALSE(input.empty());
    ConvertProgressCounters& counters = GetConvertProgressCounters();

    ASSERT_EQ(ToMp4(input, dir_.file("out.mp4")), kConvertFinished);
    EXPECT_TRUE(counters.totalSet);
    // 75 is 3 seconds at the input's 25 fps. Progress counts input frames, not frames at the 30
    // fps output rate.
    EXPECT_EQ(counters.total.load(), 3 * 25);
    EXPECT_EQ(counters.done.load(), 3 * 25);

    counters.Clear();
    ASSERT_EQ(Convert({.inputPath = input,
                       .outputPath = dir_.file("out.mp3"),
                       .containerName = "mp3",
                       .videoCodecName = "none"})
                  .result,
              kConvertFinished);
    // An audio-only run counts input bytes instead: total is the input's file size, and done ends
    // above half of it without going past it.
    const auto size = static_cast<int64_t>(fs::file_size(input));
    EXPECT_EQ(counters.total.load(), size);
    EXPECT_TRUE(counters.doneSet);
    EXPECT_GT(counters.done.load(), size / 2);
    EXPECT_LE(counters.done.load(), size);
}

}  // namespace
}  // namespace lumio
