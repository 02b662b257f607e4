/*
 * Checks DecideVideoSync as a plain function of its inputs. Each table row gives a picture's time
 * in time-base ticks, the time base, the current frame counter, the sync method and whether the
 * container takes variable rates. It then names how many frames should be emitted and what the
 * counter should be afterwards. A separate test feeds a huge time and a NaN time and requires
 * bounded answers.
 */
#include "convert/video_sync.h"

#include <gtest/gtest.h>

#include <cmath>

namespace lumio {
namespace {

// The method values -1, 0 and 1 are passed through as given. The rows show 0 following the input
// time, and 1 duplicating as at constant rate even in a variable-rate container.
struct SyncCase {
    const char* name;
    double inputTicks;
    double timeBase;
    int64_t counter;
    int method;
    bool variableRate;
    int64_t frames;
    int64_t newCounter;
};

// One frame at 30 frames per second, so one tick equals one frame and inputTicks counts frames
// directly.
constexpr double kFrame = 1.0 / 30;

// Constant-rate containers duplicate to fill gaps and drop pictures that come too early;
// variable-rate containers jump the counter instead of duplicating.
constexpr SyncCase kCases[] = {
    {"OnTime", 10.0, kFrame, 10, -1, false, 1, 10},
    {"SlightlyLateStays", 11.0, kFrame, 10, -1, false, 1, 10},
    {"FarBehindIsDropped", 8.5, kFrame, 10, -1, false, 0, 10},
    {"GapIsFilledWithDuplicates", 13.0, kFrame, 10, -1, false, 3, 10},
    {"VariableRateDropsEarlyPicture", 9.3, kFrame, 10, -1, true, 0, 10},
    {"VariableRateJumpsOverGap", 13.0, kFrame, 10, -1, true, 1, 13},
    {"VariableRateStillDropsFarBehind", 8.0, kFrame, 10, -1, true, 0, 10},
    {"FineTimeBaseFollowsInput", 12345.4, 0.0005, 10, -1, false, 1, 12345},
    {"SyncOffFollowsInput", 13.0, kFrame, 10, 0, false, 1, 13},
    {"ConstantRateForcedInVariableContainer", 13.0, kFrame, 10, 1, true, 3, 10},
};

class VideoSync : public ::testing::TestWithParam<SyncCase> {};

TEST_P(VideoSync, DecidesFramesAndCounter) {
    const SyncCase& c = GetParam();
    const VideoSyncDecision decision =
        DecideVideoSync(c.inputTicks, c.timeBase, c.counter, c.method, c.variableRate);
    EXPECT_EQ(decision.framesToEmit, c.frames);
    EXPECT_EQ(decision.syncCounter, c.newCounter);
}

INSTANTIATE_TEST_SUITE_P(Cases, VideoSync, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The value 1e300 lies far outside the int64 range, so any direct conversion to int64 is out of
// range. This test requires at least one frame at constant rate, an unchanged counter at variable
// rate, and exactly one frame for NaN.
TEST(VideoSyncDamagedTime, HugeOrInvalidTimesNeverOverflow) {
    EXPECT_GE(DecideVideoSync(1e300, kFrame, 0, -1, false).framesToEmit, 1);
    EXPECT_EQ(DecideVideoSync(1e300, kFrame, 7, -1, true).syncCounter, 7);
    EXPECT_EQ(DecideVideoSync(std::nan(""), kFrame, 7, -1, false).framesToEmit, 1);
}

}  // namespace
}  // namespace lumio
