// A download a conversion follows while it arrives: the cells it reports, and the file order
// its connections keep while the reader is there.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "download/followed_cells.h"
#include "job_harness.h"
#include "support/media_server.h"

namespace lumio::test {
namespace {

using namespace std::chrono_literals;
constexpr size_t kMiB = 1024 * 1024;

TEST(WrittenCellsHeld, CountsTheBytesWithoutAGapFromAnOffset) {
    WrittenCells cells(10 * 4096 + 100, 4096);
    cells.Mark(0, 3 * 4096);
    cells.Mark(5 * 4096, 6 * 4096 + 100);  // cells 5..10, the last one short
    const struct {
        uint64_t offset, max, held;
    } cases[] = {
        {0, 1000000, 3 * 4096},   {100, 50, 50},         {3 * 4096 - 1, 10, 1},
        {3 * 4096, 10, 0},        {4 * 4096 + 5, 10, 0}, {5 * 4096 + 1, 1000000, 5 * 4096 + 99},
        {10 * 4096 + 100, 10, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.offset);
        EXPECT_EQ(cells.HeldFrom(c.offset, c.max), c.held);
    }
}

TEST(FollowedCellsWait, AMarkWakesTheReaderAndAnEmptyWaitRunsOut) {
    FollowedCells cells(8 * 4096, 4096);
    EXPECT_EQ(cells.WaitForBytes(4096, 100, 20ms), 0u);
    std::thread writer([&] {
        std::this_thread::sleep_for(50ms);
        cells.Mark(4096, 4096);
    });
    const auto asked = std::chrono::steady_clock::now();
    EXPECT_EQ(cells.WaitForBytes(4096 + 10, 1 << 20, 10s), 4096u - 10);
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 5s);
    writer.join();
}

// The gap between what the connections wrote and what a reader can read from the start:
// sampled while the download runs, with and without a reader holding the file order.
uint64_t LargestGapWhileDownloading(bool keepOrder) {
    MediaServer server;
    const std::string body = RandomBytes(8 * kMiB, 7);
    server.Add("/clip.mp4", body).bytesPerSecond = 512 * 1024;
    JobHarness harness;
    DownloadRequest request = harness.MakeRequest(server.Url("/clip.mp4"), "clip.mp4");
    request.followable = true;
    harness.deleteEndedJobs = false;
    CDownloadingJob* job = harness.Start(request);
    std::shared_ptr<FollowedCells> cells;
    for (int i = 0; i < 200 && !cells; ++i) {
        const auto found = harness.events.Followables();
        if (!found.empty()) {
            cells = found[0].cells;
            EXPECT_EQ(found[0].outputPath, harness.folder.file("clip.mp4"));
        }
        std::this_thread::sleep_for(10ms);
    }
    if (!cells) {
        ADD_FAILURE() << "the download never reported itself followable";
        return 0;
    }
    cells->InOrder() = keepOrder;
    uint64_t gap = 0;
    while (!harness.events.WaitForDownloadOutcome(50ms)) {
        const uint64_t written = job->Downloaded();
        const uint64_t readable = cells->WaitForBytes(0, body.size(), 0ms);
        gap = std::max(gap, written - std::min(written, readable));
    }
    EXPECT_TRUE(harness.WaitForEnd());
    EXPECT_EQ(ReadWholeFile(harness.FinishedFile()), body);
    EXPECT_EQ(cells->WaitForBytes(0, body.size(), 0ms), body.size());
    return gap;
}

TEST(FollowedDownload, KeepsTheFileInOrderWhileAReaderFollows) {
    const uint64_t followed = LargestGapWhileDownloading(true);
    const uint64_t designed = LargestGapWhileDownloading(false);
    // Five connections, each a few blocks of its own ahead of the front.
    EXPECT_LE(followed, 2 * kMiB);
    EXPECT_GT(designed, 2 * kMiB) << "the designed rules split the file far from its front";
}

}  // namespace
}  // namespace lumio::test
