#include "download/block_allocator.h"

#include <gtest/gtest.h>
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/trace.h"

namespace lumio {
namespace {

using Fragment = CUnassignedChain::Fragment;
constexpr uint64_t kBlock = 65536;

// Collects trace lines for the lifetime of the object.
class TraceRecorder {
public:
    TraceRecorder() {
        platform::SetTraceSink([this](std::string_view line) {
            std::lock_guard<std::mutex> lock(mutex_);
            lines_.emplace_back(line);
        });
    }
    ~TraceRecorder() { platform::SetTraceSink({}); }
    std::vector<std::string> Lines() {
        std::lock_guard<std::mutex> lock(mutex_);
        return lines_;
    }

private:
    std::mutex mutex_;
    std::vector<std::string> lines_;
};

int Take(CNewBlockAllocator& allocator, int finished = -1, int preferred = -1) {
    BlockEntry* entry = nullptr;
    return allocator.GetNextBlock(finished, preferred, &entry);
}

struct SizeCase {
    uint64_t start;
    uint64_t end;
    int blocks;
    uint32_t lastSize;
    uint32_t lastCells;
};

TEST(BlockAllocatorInit, SplitsTheRangeIntoBlocksWithTheRemainderLast) {
    const SizeCase cases[] = {
        {0, 65536, 1, 65536, 16},
        {0, 65537, 2, 1, 1},
        {0, 10 * kBlock, 10, 65536, 16},
        {1000, 1000 + 3 * kBlock + 4097, 4, 4097, 2},
        // Files beyond 4 GiB are mapped whole.
        {0, 5ull * 1024 * 1024 * 1024 + 10, 81921, 10, 1},
    };
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.end - c.start));
        CNewBlockAllocator allocator;
        ASSERT_TRUE(allocator.Init(c.start, c.end, 0));
        EXPECT_EQ(allocator.BlockCount(), c.blocks);
        EXPECT_EQ(allocator.UnassignedCount(), c.blocks);
        EXPECT_FALSE(allocator.IsComplete());
        const BlockEntry last = allocator.EntryOf(c.blocks - 1);
        EXPECT_EQ(last.size, c.lastSize);
        EXPECT_EQ((last.size + allocator.CellSize() - 1) / allocator.CellSize(), c.lastCells);
        EXPECT_EQ(allocator.BlockOffset(c.blocks - 1), c.start + uint64_t(c.blocks - 1) * kBlock);
        EXPECT_EQ(allocator.Fragments(), (std::vector<Fragment>{{0, c.blocks - 1, 0}}));
    }
}

// The length comes from a server: it must not decide how much memory the map takes.
size_t HeapInUse() {
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;  // small chunks and mapped large ones
}

TEST(BlockAllocatorInit, HugeRangeTakesMemoryOnlyForTheBlocksHandedOut) {
    const size_t before = HeapInUse();
    CNewBlockAllocator allocator;
    ASSERT_TRUE(allocator.Init(0, uint64_t(1) << 40, 0));
    EXPECT_EQ(allocator.BlockCount(), 1 << 24);
    for (int i = 0; i < 5; ++i)
        EXPECT_GE(Take(allocator), 0);
    const BlockEntry last = allocator.EntryOf((1 << 24) - 1);
    EXPECT_EQ(last.size, kBlock);
    EXPECT_LT(HeapInUse() - before, size_t(1) << 20);
}

TEST(BlockAllocatorInit, EmptyRangeIsCompleteAtOnceAndHandsOutNothing) {
    CNewBlockAllocator allocator;
    EXPECT_FALSE(allocator.IsComplete());  // not initialised yet
    EXPECT_EQ(Take(allocator), -1);
    ASSERT_TRUE(allocator.Init(0, 0, 0));
    EXPECT_EQ(allocator.BlockCount(), 0);
    EXPECT_TRUE(allocator.IsComplete());
    EXPECT_EQ(Take(allocator), -1);
}

TEST(BlockAllocatorFastMode, NewcomersTakeInactiveFrontThenSplitTheLargestFragment) {
    CNewBlockAllocator allocator;
    ASSERT_TRUE(allocator.Init(0, 10 * kBlock, 0));
    EXPECT_EQ(Take(allocator), 0);
    EXPECT_EQ(allocator.Fragments(), (std::vector<Fragment>{{1, 9, 1}}));
    EXPECT_EQ(Take(allocator), 5);
    EXPECT_EQ(allocator.Fragments(), (std::vector<Fragment>{{1, 4, 1}, {6, 9, 1}}));
    EXPECT_EQ(Take(allocator), 3);
    EXPECT_EQ(allocator.Fragments(), (std::vector<Fragment>{{1, 2, 1}, {4, 4, 1}, {6, 9, 1}}));
    EXPECT_EQ(allocator.UnassignedCount(), 7);
    EXPECT_EQ(allocator.StateOf(3), kBlockAssigned);
}

TEST(BlockAllocatorFastMode, SplitOfAHugeFragmentLandsAtMost512BlocksIn) {
    CNewBlockAllocator allocator;
    ASSERT_TRUE(allocator.Init(0, 2001 * kBlock, 0));
    EXPECT_EQ(Take(allocator), 0);  // leaves [1, 2000]: 2000 free blocks
    EXPECT_EQ(Take(allocator), 1 + 512);
    EXPECT_EQ(allocator.Fragments(), (std::vector<Fragment>{{1, 512, 1}, {514, 2000, 1}}));
}

// Once no free run is left, every fragment is the run a connection reads towards: a newcomer
// takes the far half of the largest one, but only a half of at least two blocks.
struct ReadingRunCase {
    const char* name;
    int blocks;
    std::vector<uint32_t> keptCells;  // empty: a fresh map
    std::vector<int> readers;         // blocks the connections already reading hold, in order
    int newcomer;                     // the block the idle connection gets, -1: none
    std::vector<Fragment> after;
};

const ReadingRunCase kReadingRunCases[] = {
    {"NineBlockRunGivesItsFarHalf", 10, {}, {0}, 5, {{1, 4, 1}, {6, 9, 1}}},
    {"ThreeBlockRunGivesTwo", 4, {}, {0}, 2, {{1, 1, 1}, {3, 3, 1}}},
    {"TwoBlockRunStaysWithItsReader", 3, {}, {0}, -1, {{1, 2, 1}}},
    {"OneBlockRunStaysWithItsReader", 2, {}, {0}, -1, {{1, 1, 1}}},
    {"LargestOfSeveralRunsIsSplit",
     11,
     {},
     {0, 6, 3},
     9,
     {{1, 2, 1}, {4, 5, 1}, {7, 8, 1}, {10, 10, 1}}},
    {"EveryRunTooShortLeavesTheNewcomerIdle", 6, {}, {0, 3}, -1, {{1, 2, 1}, {4, 5, 1}}},
    // Block 5 is kept whole: [6, 9] is a free run nobody reads towards, so it goes first
    // however long the reading run is.
    {"FreeRunLeftIsTakenBeforeAnySplit",
     10,
     {0, 0, 0, 0, 0, 16, 0, 0, 0, 0},
     {0},
     6,
     {{1, 4, 1}, {7, 9, 1}}},
    {"FreeRunOfOneBlockIsTakenToo", 10, {0, 0, 0, 0, 0, 0, 0, 0, 16, 0}, {0}, 9, {{1, 7, 1}}},
};

class BlockAllocatorReadingRun : public testing::TestWithParam<ReadingRunCase> {};

TEST_P(BlockAllocatorReadingRun, IdleConnectionTakesTheFarHalfOfAtLeastTwoBlocks) {
    const ReadingRunCase& c = GetParam();
    CNewBlockAllocator allocator;
    ASSERT_TRUE(c.keptCells.empty() ? allocator.Init(0, c.blocks * kBlock, 0)
                                    : allocator.InitKept(0, c.blocks * kBlock, 0, c.keptCells));
    for (int held : c.readers)
        ASSERT_EQ(Take(allocator), held);
    const int unassigned = allocator.UnassignedCount();
    EXPECT_EQ(Take(allocator), c.newcomer);
    EXPECT_EQ(allocator.Fragments(), c.after);
    EXPECT_EQ(allocator.UnassignedCount(), unassigned - (c.newcomer >= 0 ? 1 : 0));
}

INSTANTIATE_TEST_SUITE_P(Cases, BlockAllocatorReadingRun, testing::ValuesIn(kReadingRunCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The reader whose run was split walks up to the split point and no further; the newcomer
// reads on from there. Every block goes to exactly one of them.
TEST(BlockAllocatorReadingRun, ReaderStopsAtTheSplitAndTheNewcomerReadsOn) {
    CNewBlockAllocator allocator;
    ASSERT_TRUE(allocator.Init(0, 10 * kBlock, 0));
    std::vector<int> owner(10, -1);
    auto give = [&](int block, int who) {
        if (block >= 0) {
            EXPECT_EQ(owner[size_t(block)], -1) << "block " << block << " handed out twice";
            owner[size_t(block)] = who;
        }
        return block;
    };
    int a = give(Take(allocator), 0);  // A reads [0, 9]
    int b = give(Take(allocator), 1);  // B splits A's run: it gets 5 on
    ASSERT_EQ(a, 0);
    ASSERT_EQ(b, 5);
    std::vector<int> walkOfA{a};
    while ((a = give(Take(allocator, a, a + 1), 0)) >= 0 && a == walkOfA.back() + 1)
        walkOfA.push_back(a);
    // A reached the split point: it did not get 5, and B's remaining run [6, 9] gave its far
    // half (8, 9) instead; B keeps [6, 7].
    EXPECT_EQ(walkOfA, (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ(a, 8);
    std::vector<int> walkOfB{b};
    while ((b = give(Take(allocator, b, b + 1), 1)) >= 0)
        walkOfB.push_back(b);
    EXPECT_EQ(walkOfB, (std::vector<int>{5, 6, 7}));
    EXPECT_EQ(give(Take(allocator, a, a + 1), 0), 9);
    EXPECT_EQ(Take(allocator, 9, 10), -1);
    EXPECT_TRUE(allocator.IsComplete());
    EXPECT_EQ(owner, (std::vector<int>{0, 0, 0, 0, 0, 1, 1, 1, 0, 0}));
}

TEST(BlockAllocatorFastMode, SequentialReaderWalksToTheEndAndCompletesTheMap) {
    CNewBlockAllocator allocator;
    ASSERT_TRUE(allocator.Init(0, 10 * kBlock + 5, 0));
    int block = Take(allocator);
    std::vector<int> order;
    while (block >= 0) {
        order.push_back(block);
        block = Take(allocator, block, block + 1);
    }
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    EXPECT_TRUE(allocator.IsComplete());
    EXPECT_EQ(allocator.CompletedCount(), 11);
}

TEST(BlockAllocatorFastMode, PreferredBlockTakenByAnotherFallsBackToASplit) {
    CNewBlockAllocator allocator;
    ASSERT_TRUE(allocator.Init(0, 10 * kBlock, 0));
    ASSERT_EQ(Take(allocator), 0);        // A reads [0..]
    ASSERT_EQ(Take(allocator), 5);        // B lands in the middle
    ASSERT_EQ(Take(allocator, 5, 6), 6);  // B continues
    ASSERT_EQ(Take(allocator, 0, 1), 1);  // A continues
    ASSERT_EQ(Take(allocator, 1, 2), 2);  // ...
    ASSERT_EQ(Take(allocator, 2, 3), 3);
    ASSERT_EQ(Take(allocator, 3, 4), 4);
    // A finished 4 and wants 5, which B already holds: it gets the rest of B's fragment split.
    EXPECT_EQ(Take(allocator, 4, 5), 8);
    EXPECT_EQ(allocator.StateOf(4), kBlockComplete);
    EXPECT_EQ(allocator.Fragments(), (std::vector<Fragment>{{7, 7, 1}, {9, 9, 1}}));
}

enum class Op { Get, Unassign };
struct Step {
    Op op;
    int a;  // Get: finished; Unassign: index
    int b;  // Get: preferred
    int expect;
};
struct UnassignCase {
    const char* name;
    int blocks;
    std::vector<Step> steps;
    std::vector<Fragment> fragments;
    int nextNewcomer;
};

class BlockAllocatorUnassign : public testing::TestWithParam<UnassignCase> {};

TEST_P(BlockAllocatorUnassign, ReshapesTheChainByTheNeighbours) {
    const UnassignCase& c = GetParam();
    CNewBlockAllocator allocator;
    ASSERT_TRUE(allocator.Init(0, c.blocks * kBlock, 0));
    for (const Step& step : c.steps) {
        if (step.op == Op::Get)
            ASSERT_EQ(Take(allocator, step.a, step.b), step.expect);
        else
            ASSERT_EQ(allocator.UnassignBlock(step.a), step.expect != 0);
    }
    EXPECT_EQ(allocator.Fragments(), c.fragments);
    EXPECT_EQ(Take(allocator), c.nextNewcomer);
}

const UnassignCase kUnassignCases[] = {
    // [1,4] + 5 + [6,9]: one fragment again, keeping the first one's active flag.
    {"Join",
     10,
     {{Op::Get, -1, -1, 0}, {Op::Get, -1, -1, 5}, {Op::Unassign, 5, 0, 1}},
     {{1, 9, 1}},
     5},
    // Block 6 goes back before [7,9]: the fragment starts at 6 and nobody reads towards it.
    {"AttachToNext",
     10,
     {{Op::Get, -1, -1, 0}, {Op::Get, -1, -1, 5}, {Op::Get, 5, 6, 6}, {Op::Unassign, 6, 0, 1}},
     {{1, 4, 1}, {6, 9, 0}},
     6},
    // Block 0 given back while 1 is free: the next newcomer starts at 0 again.
    {"AttachToNextAtZero", 10, {{Op::Get, -1, -1, 0}, {Op::Unassign, 0, 0, 1}}, {{0, 9, 0}}, 0},
    // No free neighbours: new single-block fragments, kept in block order. A reads 0-2, B
    // splits A's run at 3 and reads 3-5; 5 goes back first, then 2.
    {"InsertInOrder",
     6,
     {{Op::Get, -1, -1, 0},
      {Op::Get, -1, -1, 3},
      {Op::Get, 0, 1, 1},
      {Op::Get, 1, 2, 2},
      {Op::Get, 3, 4, 4},
      {Op::Get, 4, 5, 5},
      {Op::Unassign, 5, 0, 1},
      {Op::Unassign, 2, 0, 1}},
     {{2, 2, 0}, {5, 5, 0}},
     2},
    // Only an assigned block can be given back.
    {"RefusesFreeOrCompleteBlocks",
     3,
     {{Op::Get, -1, -1, 0},
      {Op::Get, 0, 1, 1},
      {Op::Unassign, 0, 0, 0},
      {Op::Unassign, 2, 0, 0},
      {Op::Unassign, 7, 0, 0}},
     {{2, 2, 1}},
     -1},  // [2] is the run the holder of 1 reads on into
};

INSTANTIATE_TEST_SUITE_P(Cases, BlockAllocatorUnassign, testing::ValuesIn(kUnassignCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A block given back right after a fragment (its next block not free) extends that fragment.
// The allocator's own steps seldom leave this shape (a block a newcomer takes always has free
// blocks after it), so the chain is driven directly.
TEST(UnassignedChain, BlockGivenBackAfterAFragmentExtendsIt) {
    CUnassignedChain chain;
    ASSERT_NE(chain.InsertTail(1, 1), nullptr);
    ASSERT_NE(chain.InsertTail(5, 7), nullptr);
    chain.UnassignOneBlock_AttachtoPre(2);
    EXPECT_EQ(chain.Fragments(), (std::vector<Fragment>{{1, 2, 0}, {5, 7, 0}}));
    EXPECT_EQ(chain.NodeCount(), 2);
}

TEST(BlockAllocatorUnassign, KeepsWrittenCellsSoTheNextHolderResumes) {
    CNewBlockAllocator allocator;
    ASSERT_TRUE(allocator.Init(0, 4 * kBlock, 0));
    BlockEntry* entry = nullptr;
    ASSERT_EQ(allocator.GetNextBlock(-1, -1, &entry), 0);
    entry->cellsWritten = 7;
    ASSERT_TRUE(allocator.UnassignBlock(0));
    EXPECT_EQ(allocator.UnassignedCount(), 4);
    BlockEntry* again = nullptr;
    ASSERT_EQ(allocator.GetNextBlock(-1, -1, &again), 0);
    EXPECT_EQ(again->cellsWritten, 7u);
}

TEST(BlockAllocatorTrace, InconsistentRequestsLeaveTheMapAndWriteTheirLines) {
    TraceRecorder trace;
    CNewBlockAllocator allocator;
    ASSERT_TRUE(allocator.Init(0, 2 * kBlock, 0));
    EXPECT_FALSE(allocator.UnassignBlock(1));
    EXPECT_EQ(Take(allocator, 1, -1), 0);  // block 1 was never assigned: not completed
    EXPECT_EQ(allocator.CompletedCount(), 0);
    EXPECT_EQ(Take(allocator, 0, 1), 1);
    EXPECT_EQ(Take(allocator, 1, -1), -1);
    EXPECT_TRUE(allocator.IsComplete());
    EXPECT_EQ(Take(allocator, 1, -1), -1);  // everything is complete already
    EXPECT_EQ(trace.Lines(),
              (std::vector<std::string>{"CBlockAllocator::UnassignBlock-1\r\n",
                                        "CNewBlockAllocator::CompleteOneBlock--2\r\n",
                                        "CNewBlockAllocator::CompleteOneBlock-1\r\n"}));
}

TEST(BlockAllocatorConcurrency, ParallelReadersGetEveryBlockExactlyOnce) {
    constexpr int kBlocks = 3000;
    CNewBlockAllocator allocator;
    ASSERT_TRUE(allocator.Init(0, kBlocks * kBlock, 0));
    std::vector<std::atomic<int>> handedOut(kBlocks);
    std::vector<std::thread> readers;
    for (int t = 0; t < 5; ++t) {
        readers.emplace_back([&, t] {
            int block = Take(allocator);
            int done = 0;
            while (block >= 0) {
                handedOut[block]++;
                // Every so often a reader abandons its block and starts elsewhere.
                if (++done % (97 + t) == 0) {
                    allocator.UnassignBlock(block);
                    handedOut[block]--;
                    block = Take(allocator);
                } else {
                    block = Take(allocator, block, block + 1);
                    // A preferred block given back meanwhile is not continued into: start afresh.
                    if (block < 0)
                        block = Take(allocator);
                }
            }
        });
    }
    for (std::thread& reader : readers)
        reader.join();
    for (int i = 0; i < kBlocks; ++i)
        ASSERT_EQ(handedOut[i].load(), 1) << "block " << i;
    EXPECT_TRUE(allocator.IsComplete());
    EXPECT_TRUE(allocator.Fragments().empty());
}

}  // namespace
}  // namespace lumio
