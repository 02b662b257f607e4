// The transcoder as the programs reach it: a module opened on the first conversion, which
// works on the program's own stop flag and progress counters, and a clear failure (never a
// crash) when it is missing or foreign.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "convert/convert_state.h"
#include "convert/media_tools.h"
#include "convert/transcoder_loader.h"
#include "convert/transcoder_module.h"
#include "platform/private_module.h"
#include "platform/user_folders.h"
#include "support/temp_dir.h"

namespace lumio {
namespace {

// Every load failure's libraryError must start with this prefix, which is checked with rfind at
// position 0 so it matches only at the start.
constexpr char kLoadFailure[] = "the conversion module could not be loaded: ";

// The test executable sits in build/bin, beside the module and its look-alikes.
std::string BesideTests(const std::string& name) {
    // Joins with a slash, so the look-alike modules must have been built into the test
    // executable's own folder.
    return platform::ExecutableFolder() + "/" + name;
}

// Fields left out keep ConvertRequest's defaults, and the video codec "none" asks for no video
// stream.
ConvertRequest ToMp3(const std::string& input, const std::string& output) {
    return {.inputPath = input,
            .outputPath = output,
            .containerName = "mp3",
            .audioCodecName = "mp3",
            .videoCodecName = "none"};
}

// For an absolute folder there are two candidates, in this order: the folder itself, then
// lib/lumio under its parent. For example, /opt/lumio/bin also yields /opt/lumio/lib/lumio.
TEST(PrivateModulePaths, BesideTheProgramThenThePrivateLibraryFolder) {
    EXPECT_EQ(platform::PrivateModulePaths("/opt/lumio/bin", "lumio-transcoder.so"),
              (std::vector<std::string>{"/opt/lumio/bin/lumio-transcoder.so",
                                        "/opt/lumio/lib/lumio/lumio-transcoder.so"}));
    // A folder that is not absolute would make the current directory choose the code we run.
    EXPECT_TRUE(platform::PrivateModulePaths(".", "lumio-transcoder.so").empty());
    EXPECT_TRUE(platform::PrivateModulePaths("bin", "lumio-transcoder.so").empty());
}

TEST(TranscoderModule, AModuleThatCannotBeUsedFailsTheConversionWithItsReason) {
    test::TempDir dir;
    test::WriteWholeFile(dir.file("text.so"), "not a shared object\n");
    struct Case {
        std::vector<std::string> paths;
        std::string reason;  // part of the library error after the fixed opening
    };
    // The cases are an empty path list; two missing files, where the reason names the last one
    // tried; a text file the dynamic loader rejects; a table with another ABI number; and a
    // library without the entry symbol.
    const std::vector<Case> cases = {
        {{}, "the program's own folder is unknown"},
        {{dir.file("absent.so"), dir.file("missing.so")}, dir.file("missing.so") + ": cannot open"},
        {{dir.file("text.so")}, dir.file("text.so") + ":"},
        {{BesideTests("test-stale-transcoder.so")}, "built for another version of Lumio"},
        {{BesideTests("test-entryless-transcoder.so")}, "lumio_transcoder_module"},
    };
    for (const Case& c : cases) {
        OnDemandTranscoder transcoder(c.paths);
        // A second Convert on the same object must fail the same way with the same reason, rather
        // than crash or behave differently after the first failed load.
        for (int attempt = 0; attempt < 2; ++attempt) {
            const ConvertOutcome outcome =
                transcoder.Convert(ToMp3(dir.file("in"), dir.file("out")));
            EXPECT_EQ(outcome.result, kConvertFailed) << c.reason;
            EXPECT_EQ(outcome.libraryError.rfind(kLoadFailure, 0), 0u) << outcome.libraryError;
            EXPECT_NE(outcome.libraryError.find(c.reason), std::string::npos)
                << outcome.libraryError;
        }
    }
}

// Resets the global stop flag and progress counters that the module shares with the program, so
// one test's stop or counts cannot leak into the next. TearDown clears the flag again because the
// stop test raises it.
class ModuleConversion : public ::testing::Test {
protected:
    void SetUp() override {
        ConversionStopFlag() = 0;
        GetConvertProgressCounters().Clear();
    }
    void TearDown() override { ConversionStopFlag() = 0; }

    test::TempDir dir_;
    // The first path does not exist, so the loader has to fall through to lumio-transcoder.so
    // beside the tests.
    OnDemandTranscoder transcoder_{
        {BesideTests("absent-transcoder.so"), BesideTests("lumio-transcoder.so")}};
};

TEST_F(ModuleConversion, ConvertsThroughTheFirstModuleThatExists) {
    const std::string input = test::SharedClip(test::ClipKind::kAudioOnlyM4a, 2);
    ASSERT_FALSE(input.empty());
    const ConvertOutcome outcome = transcoder_.Convert(ToMp3(input, dir_.file("out.mp3")));
    ASSERT_EQ(outcome.result, kConvertFinished) << outcome.libraryError;
    EXPECT_TRUE(test::ProbeMedia(dir_.file("out.mp3")).hasAudio);
    // The module counts on the program's counters, which the convert service reads.
    EXPECT_GT(GetConvertProgressCounters().total.load(), 0);
    EXPECT_GT(GetConvertProgressCounters().done.load(), 0);
}

TEST_F(ModuleConversion, TheProgramsStopFlagStopsTheModulesRun) {
    const std::string input = test::SharedClip(test::ClipKind::kMp4, 10);
    ASSERT_FALSE(input.empty());
    // Waits until the module has counted ten units of done work, or at most 30 seconds, and then
    // raises the flag. The deadline stops the thread from waiting forever if progress never moves.
    std::thread stopper([] {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (GetConvertProgressCounters().done.load() < 10 &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ConversionStopFlag() = 1;
    });
    const ConvertOutcome outcome = transcoder_.Convert({.inputPath = input,
                                                        .outputPath = dir_.file("out.mp4"),
                                                        .containerName = "mp4",
                                                        .audioCodecName = "mp3",
                                                        .videoCodecName = "mpeg4",
                                                        .videoBitRateKbps = 512});
    // Joined before the check so the thread never outlives the test. If Convert had finished
    // before the flag rose, the result would be kConvertFinished and the expectation fails.
    stopper.join();
    EXPECT_EQ(outcome.result, kConvertStopped) << outcome.libraryError;
}

}  // namespace
}  // namespace lumio
