// The allocator's in-order mode: while a reader follows the download, blocks go out from the
// lowest free offset and the file completes front to back.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <set>
#include <vector>

#include "download/block_allocator.h"

namespace lumio {
namespace {

constexpr uint64_t kBlock = 65536;

int Take(CNewBlockAllocator& allocator, int finished = -1, int preferred = -1) {
    BlockEntry* entry = nullptr;
    return allocator.GetNextBlock(finished, preferred, &entry);
}

// Connections that each finish their block in turn and ask for the next one after it, as
// the job's connections do at an even pace. Records how far ahead of the lowest unfinished
// block any block went out, and how often a connection had to start a new request.
struct Crowd {
    int farthestAhead = 0;
    int jumps = 0;
    std::vector<int> order;

    void Run(CNewBlockAllocator& allocator, int connections, int blocks) {
        std::vector<int> held;
        std::vector<bool> done(size_t(blocks), false);
        for (int c = 0; c < connections; ++c) {
            Hand(held, done, Take(allocator));
        }
        while (!held.empty()) {
            std::vector<int> next;
            for (const int block : held) {
                done[size_t(block)] = true;
                const int got = Take(allocator, block, block + 1);
                jumps += got >= 0 && got != block + 1 ? 1 : 0;
                Hand(next, done, got);
            }
            held = next;
        }
    }
    void Hand(std::vector<int>& held, const std::vector<bool>& done, int block) {
        if (block < 0) {
            return;
        }
        held.push_back(block);
        order.push_back(block);
        const int lowest = int(std::find(done.begin(), done.end(), false) - done.begin());
        farthestAhead = std::max(farthestAhead, block - lowest);
    }
};

TEST(BlockAllocatorInOrder, HandsOutFromTheLowestFreeOffsetWhileAReaderFollows) {
    constexpr int kBlocks = 400;
    constexpr int kConnections = 5;
    for (const bool following : {true, false}) {
        SCOPED_TRACE(following ? "followed" : "designed rules");
        std::atomic<bool> inOrder{following};
        CNewBlockAllocator allocator;
        ASSERT_TRUE(allocator.Init(0, kBlocks * kBlock, 0));
        allocator.InOrderWhile(&inOrder);
        Crowd crowd;
        crowd.Run(allocator, kConnections, kBlocks);
        EXPECT_TRUE(allocator.IsComplete());
        EXPECT_EQ(std::set<int>(crowd.order.begin(), crowd.order.end()).size(), size_t(kBlocks))
            << "a block went out twice or never";
        if (following) {
            // Never further ahead than a few blocks per connection...
            EXPECT_LE(crowd.farthestAhead, kConnections * 6);
            // ...and still mostly read on the open response rather than by a new request.
            EXPECT_LE(crowd.jumps, kBlocks / 2 + kConnections);
        } else {
            EXPECT_GE(crowd.farthestAhead, kBlocks / 4) << "the designed split is at the middle";
        }
    }
}

TEST(BlockAllocatorInOrder, ANewcomerStartsRightBehindTheReadersRun) {
    std::atomic<bool> inOrder{true};
    CNewBlockAllocator allocator;
    ASSERT_TRUE(allocator.Init(0, 100 * kBlock, 0));
    allocator.InOrderWhile(&inOrder);
    EXPECT_EQ(Take(allocator), 0);
    const int second = Take(allocator);
    EXPECT_GT(second, 1);
    EXPECT_LE(second, 5);
    // A block given back is free with nobody reading towards it: it goes out next.
    const int third = Take(allocator);
    ASSERT_TRUE(allocator.UnassignBlock(third));
    EXPECT_EQ(Take(allocator), third);
}

TEST(BlockAllocatorInOrder, TheModeFollowsTheFlag) {
    std::atomic<bool> inOrder{false};
    CNewBlockAllocator allocator;
    ASSERT_TRUE(allocator.Init(0, 1000 * kBlock, 0));
    allocator.InOrderWhile(&inOrder);
    EXPECT_EQ(Take(allocator), 0);
    EXPECT_GE(Take(allocator), 100);  // the designed rules split far into the file
    inOrder = true;
    const int low = Take(allocator);
    EXPECT_GT(low, 1);
    EXPECT_LE(low, 5) << "the reader's mode starts from the lowest free offset at once";
}

}  // namespace
}  // namespace lumio
