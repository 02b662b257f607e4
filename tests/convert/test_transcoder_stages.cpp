// The conversion's stages on threads of their own against the same stages run one after
// another on the calling thread, and the hand-over between stages when one of them fails.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "convert/convert_state.h"
#include "convert/library_log.h"
#include "convert/output_profiles.h"
#include "convert/stage_clock.h"
#include "convert/stage_pipeline.h"
#include "convert/transcode_error.h"
#include "convert/transcode_run.h"
#include "convert/transcoder.h"
#include "media_tools.h"
#include "support/temp_dir.h"

namespace lumio {
namespace {

ConvertRequest RequestFor(const OutputProfile& p, const std::string& input,
                          const std::string& output) {
    ConvertRequest request;
    request.inputPath = input;
    request.outputPath = output;
    request.containerName = p.containerName;
    request.audioCodecName = p.audioCodecName;
    request.videoCodecName = p.videoCodecName;
    request.videoBitRateKbps = p.videoBitRateKbps;
    request.frameRate = p.frameRate;
    request.width = p.width;
    request.height = p.height;
    return request;
}

int RunWith(StageThreads threads, const OutputProfile& p, const std::string& input,
            const std::string& output) {
    TranscodeRun run(RequestFor(p, input, output), threads);
    return run.Execute().result;
}

class ThreadedStages : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override { ConversionStopFlag() = 0; }
};

// The encoders see the same frames in the same order and the muxer orders packets by time,
// so the threaded file is the single-threaded one, byte for byte.
TEST_P(ThreadedStages, WriteTheSameFileAsOneThread) {
    const std::string input = test::SharedClip(test::ClipKind::kMp4, 3);
    ASSERT_FALSE(input.empty());
    const OutputProfile p = *ProfileForFormat(GetParam());
    test::TempDir dir;
    const std::string single = dir.file("single" + p.extension);
    const std::string threaded = dir.file("threaded" + p.extension);
    ASSERT_EQ(RunWith(StageThreads::kCallingThread, p, input, single), kConvertFinished);
    ASSERT_EQ(RunWith(StageThreads::kOwnThreads, p, input, threaded), kConvertFinished);

    const test::MediaInfo a = test::ProbeMedia(single);
    const test::MediaInfo b = test::ProbeMedia(threaded);
    ASSERT_TRUE(a.opened && b.opened);
    EXPECT_EQ(a.formatName, b.formatName);
    EXPECT_EQ(a.hasVideo, b.hasVideo);
    EXPECT_EQ(a.hasAudio, b.hasAudio);
    EXPECT_EQ(a.videoCodec, b.videoCodec);
    EXPECT_EQ(a.audioCodec, b.audioCodec);
    EXPECT_EQ(a.width, b.width);
    EXPECT_EQ(a.height, b.height);
    EXPECT_EQ(a.sampleRate, b.sampleRate);
    EXPECT_EQ(a.channels, b.channels);
    EXPECT_EQ(a.decodedVideoFrames, b.decodedVideoFrames);
    EXPECT_EQ(b.decodeErrors, 0);
    EXPECT_DOUBLE_EQ(a.durationSeconds, b.durationSeconds);
    EXPECT_TRUE(test::ReadWholeFile(single) == test::ReadWholeFile(threaded)) << "the files differ";
}

INSTANTIATE_TEST_SUITE_P(Profiles, ThreadedStages, ::testing::Range(4, 13),
                         [](const auto& info) { return "Profile" + std::to_string(info.param); });

// The benchmark's bound is made of a timed run's stage times: each kind of work a profile does
// must be charged, and none it does not do.
TEST(TimedRun, ChargesEveryKindOfWorkTheProfileDoesAndNoOther) {
    ConversionStopFlag() = 0;
    const std::string input = test::SharedClip(test::ClipKind::kMp4, 3);
    ASSERT_FALSE(input.empty());
    test::TempDir dir;
    for (const int index : {4, 12}) {
        const OutputProfile p = *ProfileForFormat(index);
        const std::string output = dir.file("timed" + std::to_string(index) + p.extension);
        StageTimes times;
        TranscodeRun run(RequestFor(p, input, output), times);
        ASSERT_EQ(run.Execute().result, kConvertFinished);
        const bool video = index != 12;
        EXPECT_EQ(times.Seconds(StageKind::kVideoDecode) > 0, video) << index;
        EXPECT_EQ(times.Seconds(StageKind::kVideoEncode) > 0, video) << index;
        EXPECT_GT(times.Seconds(StageKind::kAudioDecode), 0) << index;
        EXPECT_GT(times.Seconds(StageKind::kAudioEncode), 0) << index;
        EXPECT_GT(times.Seconds(StageKind::kMux), 0) << index;
        EXPECT_EQ(test::ProbeMedia(output).decodedAudioFrames, 117) << index;
    }
}

StageItem Picture(int64_t time) {
    return StageItem{av::FramePtr(av_frame_alloc()), time};
}

TEST(StagePipeline, FinishingDeliversEveryItemInOrderBeforeTheStageDrains) {
    struct Mode {
        bool threaded;
        bool lastOwnsAThread;
    };
    for (const Mode mode : {Mode{false, true}, Mode{true, true}, Mode{true, false}}) {
        SCOPED_TRACE(std::string("threaded ") + (mode.threaded ? "yes" : "no") +
                     ", last stage with a thread " + (mode.lastOwnsAThread ? "yes" : "no"));
        std::vector<int64_t> seen;
        bool drainedLast = false;
        std::thread::id firstThread, lastThread;
        {
            StagePipeline pipeline(mode.threaded);
            Stage& last = pipeline.Add(
                "TestLast", 2,
                [&](StageItem& item) {
                    lastThread = std::this_thread::get_id();
                    seen.push_back(item.time);
                },
                [&] { drainedLast = seen.size() == 100; }, mode.lastOwnsAThread);
            Stage& first = pipeline.Add(
                "TestFirst", 2,
                [&](StageItem& item) {
                    firstThread = std::this_thread::get_id();
                    last.Send(std::move(item));
                },
                [&] { last.Finish(); });
            for (int64_t i = 0; i < 100; ++i) {
                first.Send(Picture(i));
            }
            first.Finish();
            pipeline.Join();
        }
        ASSERT_EQ(seen.size(), 100u);
        for (int64_t i = 0; i < 100; ++i) {
            EXPECT_EQ(seen[static_cast<size_t>(i)], i);
        }
        EXPECT_TRUE(drainedLast);
        // A stage without a thread of its own works on its sender's.
        EXPECT_EQ(firstThread == lastThread, !mode.threaded || !mode.lastOwnsAThread);
        EXPECT_EQ(firstThread == std::this_thread::get_id(), !mode.threaded);
    }
}

// A failing stage must free a producer that waits on a full queue in front of a stage that
// waits for work, and its numbered error and the libraries' error line must reach the run.
TEST(StagePipeline, AFailureOnAStageThreadReleasesEveryStageAndReachesJoin) {
    const LibraryErrorCapture runCapture;
    StagePipeline pipeline(true);
    std::atomic<int> reachedLast{0};
    Stage& last = pipeline.Add(
        "TestLast", 1, [&](StageItem&) { ++reachedLast; }, [] {});
    Stage& failing = pipeline.Add(
        "TestFailing", 1,
        [&](StageItem& item) {
            if (item.time == 5) {
                av_log(nullptr, AV_LOG_ERROR, "stage %d broke\n", 5);
                RaiseTranscodeError(TranscodeFault::kScaler);
            }
            last.Send(std::move(item));
        },
        [&] { last.Finish(); });
    for (int64_t i = 0; i < 1000 && !pipeline.Failed(); ++i) {
        failing.Send(Picture(i));
    }
    failing.Finish();
    try {
        pipeline.Join();
        FAIL() << "the stage's error was lost";
    } catch (const TranscodeError& error) {
        EXPECT_EQ(error.fault, TranscodeFault::kScaler);
    }
    EXPECT_EQ(runCapture.lastError(), "stage 5 broke");
    EXPECT_LE(reachedLast.load(), 5);
}

TEST(StagePipeline, DestroyedMidRunAbortsAndJoinsItsThreads) {
    std::atomic<bool> blocked{false};
    {
        StagePipeline pipeline(true);
        Stage& slow = pipeline.Add(
            "TestSlow", 1,
            [&](StageItem&) {
                blocked = true;
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            },
            [] {});
        slow.Send(Picture(0));
        slow.Send(Picture(1));
        while (!blocked) {
            std::this_thread::yield();
        }
    }  // the destructor neither hangs nor leaves a thread behind
    SUCCEED();
}

}  // namespace
}  // namespace lumio
