#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>

#include "convert/convert_service.h"
#include "convert/convert_state.h"
#include "convert/output_profiles.h"
#include "core/threads/threadlib.h"
#include "support/recording_events.h"
#include "support/temp_dir.h"

namespace lumio::test {
namespace {

TEST(OutputProfiles, NoConversionRule) {
    struct Case {
        int format;
        const char* file;
        bool unneeded;
    };
    // Each case pairs a format number with a file name. The extension match ignores case, as a.MP4
    // and a.FLV show, and a name with no extension always needs conversion.
    const Case cases[] = {
        {0, "a.webm", true}, {3, "a.flv", true},   {4, "a.MP4", true},  {4, "a.webm", false},
        {11, "a.FLV", true}, {11, "a.mp4", false}, {9, "a.avi", false}, {12, "a", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsConversionUnneeded(c.format, c.file), c.unneeded) << c.format << c.file;
    }
    // Formats 3 and 13 have no profile, which is why StartConvert refuses them in the first test.
    EXPECT_FALSE(ProfileForFormat(3));
    EXPECT_FALSE(ProfileForFormat(13));
    EXPECT_EQ(ProfileForFormat(10)->extension, ".wmv");
    EXPECT_EQ(ProfileForFormat(12)->videoCodecName, "none");
}

class ConvertServiceTest : public ::testing::Test {
protected:
    // ThreadLib is initialized before the service starts and uninitialized only after Shutdown, so
    // TearDown undoes SetUp in reverse order.
    void SetUp() override {
        ThreadLib::Initialize();
        ASSERT_TRUE(service.Start());
    }
    void TearDown() override {
        service.Shutdown();
        ThreadLib::Uninitialize();
    }

    RecordingEvents events;
    TempDir temp;
    TempDir save;
    std::mutex seenMutex;
    std::string seenOutput;
    CConvertService service{
        events,
        [this](const std::string&, const std::string& output, const OutputProfile& profile) {
            {
                std::lock_guard<std::mutex> lock(seenMutex);
                seenOutput = output;
            }
            // Counters of 20 done out of 50 make the periodic report show an unfinished run, so a
            // last report with done equal to total has to come from the service's own completion
            // report.
            GetConvertProgressCounters().total = 50;
            GetConvertProgressCounters().done = 20;
            // Runs until the one-second report has been seen once (bounded).
            for (int i = 0; i < 1000 && events.ConvertProgressRecords().empty(); ++i) {
                // 1000 rounds of 10 ms cap this wait at about ten seconds.
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            // The body is the profile's container name, which is why the profile-9 output reads
            // back as "avi".
            WriteWholeFile(output, profile.containerName);
            return 0;
        }};
};

TEST_F(ConvertServiceTest, NamesOutputsAndReportsCompletionLast) {
    // Both calls return false before anything is written, because formats 3 and 13 have no
    // profile.
    EXPECT_FALSE(service.StartConvert(temp.file("clip.flv"), 3, "/x/clip.flv", save.path()));
    EXPECT_FALSE(service.StartConvert(temp.file("clip.flv"), 13, "/x/clip.flv", save.path()));

    const std::string source = temp.file("clip.flv");
    WriteWholeFile(source, "download");
    // A file that already holds the target name makes the service pick the (1) name and leave
    // "older" in place.
    WriteWholeFile(save.file("[YOUTUBE]-Clip.avi"), "older");
    ASSERT_TRUE(service.StartConvert(source, 9, "/d/x/[YOUTUBE]-Clip.flv", save.path()));
    ASSERT_TRUE(events.WaitForConvertOutcome(std::chrono::seconds(5)));
    {
        std::lock_guard<std::mutex> lock(seenMutex);
        // The conversion writes next to the download under a name of its own, clip(1).flv.lm#. The
        // converted file then appears in the save directory under the name taken from the third
        // argument.
        EXPECT_EQ(seenOutput, temp.file("clip(1).flv.lm#"));
    }
    EXPECT_EQ(events.ConvertedPaths(),
              std::vector<std::string>{save.file("[YOUTUBE]-Clip(1).avi")});
    EXPECT_EQ(ReadWholeFile(save.file("[YOUTUBE]-Clip(1).avi")), "avi");
    EXPECT_EQ(ReadWholeFile(save.file("[YOUTUBE]-Clip.avi")), "older");

    const auto reports = events.ConvertProgressRecords();
    ASSERT_GE(reports.size(), 2u);
    EXPECT_EQ(reports.back().done, reports.back().total);
    EXPECT_EQ(reports.back().elapsedSeconds, reports[reports.size() - 2].elapsedSeconds + 1);
}

// The stop flag is the process's: a service ending (its task's run over) while another
// task's service converts must leave that conversion alone.
TEST(ConvertServiceStop, AServiceWithoutAConversionStopsNoOtherOne) {
    ThreadLib::Initialize();
    // The flag is process-wide, so it is cleared before and after the test to keep it from leaking
    // into other tests.
    ConversionStopFlag() = 0;
    RecordingEvents busyEvents, idleEvents;
    TempDir temp, save;
    std::atomic<bool> release{false};
    CConvertService busy(busyEvents,
                         [&](const std::string&, const std::string& output, const OutputProfile&) {
                             // The busy conversion spins until it is released or the shared stop
                             // flag is raised. A stop raised by the idle service's Shutdown would
                             // therefore end it as kConvertStopped and leave no clip.avi.
                             while (!release.load() && ConversionStopFlag().load() == 0) {
                                 std::this_thread::sleep_for(std::chrono::milliseconds(5));
                             }
                             if (ConversionStopFlag().load() != 0) {
                                 return ConvertOutcome{kConvertStopped};
                             }
                             WriteWholeFile(output, "converted");
                             return ConvertOutcome{kConvertFinished};
                         });
    // idle is built without a conversion function and is never given a StartConvert.
    CConvertService idle(idleEvents);
    ASSERT_TRUE(busy.Start());
    ASSERT_TRUE(idle.Start());
    const std::string source = temp.file("clip.flv");
    WriteWholeFile(source, "download");
    ASSERT_TRUE(busy.StartConvert(source, 9, "/x/clip.flv", save.path()));
    // 100 ms gives the busy service time to enter its conversion before the idle one shuts down.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    idle.Shutdown();
    release = true;
    EXPECT_TRUE(busyEvents.WaitForConvertOutcome(std::chrono::seconds(5)));
    EXPECT_EQ(busyEvents.ConvertedPaths(), std::vector<std::string>{save.file("clip.avi")});
    busy.Shutdown();
    ConversionStopFlag() = 0;
    ThreadLib::Uninitialize();
}

}  // namespace
}  // namespace lumio::test
