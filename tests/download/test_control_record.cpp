#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>

#include "core/files/file_naming.h"
#include "download/block_allocator.h"
#include "download/control_record.h"
#include "download/resume_checkpoint.h"
#include "download/resume_plan.h"
#include "support/temp_dir.h"

namespace lumio {
namespace {

using test::ReadWholeFile;
using test::TempDir;
using test::WriteWholeFile;

ControlRecord SampleRecord() {
    ControlRecord record;
    record.url = "http://media.example/clip.mp4?sig=1";
    record.etag = "\"5f-abc\"";
    record.lastModified = "Tue, 01 Dec 2026 10:00:00 GMT";
    record.totalLength = 10 * 4096 + 100;  // 11 cells, the last one short
    record.cellSize = 4096;
    record.cells = {0xA5, 0x03};
    return record;
}

void ExpectSame(const ControlRecord& a, const ControlRecord& b) {
    EXPECT_EQ(a.url, b.url);
    EXPECT_EQ(a.etag, b.etag);
    EXPECT_EQ(a.lastModified, b.lastModified);
    EXPECT_EQ(a.totalLength, b.totalLength);
    EXPECT_EQ(a.cellSize, b.cellSize);
    EXPECT_EQ(a.cells, b.cells);
}

TEST(ControlRecordTest, ReadsBackWhatWasWritten) {
    TempDir folder;
    const std::string path = ControlRecordPath(folder.file("task-1.part"));
    EXPECT_EQ(path, folder.file("task-1.part.ctl"));
    ASSERT_TRUE(WriteControlRecord(path, SampleRecord(), true));
    const auto read = ReadControlRecord(path);
    ASSERT_TRUE(read.has_value());
    ExpectSame(*read, SampleRecord());
    EXPECT_FALSE(FileExists(path + ".tmp"));
    RemoveControlRecord(path);
    EXPECT_FALSE(FileExists(path));
    EXPECT_FALSE(ReadControlRecord(path).has_value());
}

// Every damaged, cut, foreign or inconsistent record reads as none, so the download starts
// over rather than trusting it.
TEST(ControlRecordTest, AnythingButAnIntactRecordIsNone) {
    const std::string good = EncodeControlRecord(SampleRecord());
    ASSERT_TRUE(DecodeControlRecord(good).has_value());
    for (size_t cut = 0; cut < good.size(); ++cut) {
        EXPECT_FALSE(DecodeControlRecord(good.substr(0, cut)).has_value()) << "cut at " << cut;
    }
    for (size_t at = 0; at < good.size(); ++at) {
        std::string flipped = good;
        flipped[at] = char(flipped[at] ^ 0x10);
        EXPECT_FALSE(DecodeControlRecord(flipped).has_value()) << "flipped at " << at;
    }
    EXPECT_FALSE(DecodeControlRecord(good + "x").has_value());
    EXPECT_FALSE(DecodeControlRecord("not a record at all, just some text").has_value());

    struct Case {
        const char* name;
        void (*change)(ControlRecord&);
    };
    const Case inconsistent[] = {
        {"no length", [](ControlRecord& r) { r.totalLength = 0; }},
        {"no cell size", [](ControlRecord& r) { r.cellSize = 0; }},
        {"address too long", [](ControlRecord& r) { r.url.assign(70000, 'u'); }},
        {"validator too long", [](ControlRecord& r) { r.etag.assign(5000, 'e'); }},
    };
    for (const Case& c : inconsistent) {
        ControlRecord record = SampleRecord();
        c.change(record);
        EXPECT_FALSE(DecodeControlRecord(EncodeControlRecord(record)).has_value()) << c.name;
    }
    // A record of another version whose checksum fits it.
    std::string foreign = EncodeControlRecord(SampleRecord());
    foreign[4] = 2;
    foreign.resize(foreign.size() - 4);
    const auto crc =
        uint32_t(crc32(0, reinterpret_cast<const Bytef*>(foreign.data()), uInt(foreign.size())));
    for (int i = 0; i < 4; ++i) {
        foreign += char(crc >> (8 * i) & 0xFF);
    }
    EXPECT_FALSE(DecodeControlRecord(foreign).has_value());
    foreign[4] = 1;  // the same bytes as version 1 fail only on their checksum now
    EXPECT_FALSE(DecodeControlRecord(foreign).has_value());
}

TEST(ControlRecordTest, IfRangeTakesAStrongETagElseTheDate) {
    ControlRecord record = SampleRecord();
    EXPECT_EQ(record.IfRangeValidator(), "\"5f-abc\"");
    record.etag = "W/\"weak\"";
    EXPECT_EQ(record.IfRangeValidator(), "Tue, 01 Dec 2026 10:00:00 GMT");
    record.lastModified.clear();
    EXPECT_EQ(record.IfRangeValidator(), "");
}

TEST(ResumePlanTest, KeepsEachBlocksLeadingCellsAndAsksFromTheFirstGap) {
    // Blocks of 4 cells: block 0 whole, block 1 cells 0-1 and 3 (3 follows a gap), block 2
    // none, block 3 (short: 2 cells, the last one short) whole.
    ControlRecord record = SampleRecord();
    record.totalLength = 13 * 4096 + 10;
    record.cells = {0x0F | 0x10 | 0x20 | 0x80, 0x20 | 0x10};
    const auto plan = PlanResume(record, 4 * 4096, 4096, int64_t(record.totalLength));
    ASSERT_TRUE(plan.has_value());
    EXPECT_EQ(plan->keptCells, (std::vector<uint32_t>{4, 2, 0, 2}));
    EXPECT_EQ(plan->offset, 6u * 4096);
    EXPECT_EQ(plan->keptBytes, 7u * 4096 + 10);
}

TEST(ResumePlanTest, AFullRecordStillAsksForItsLastCell) {
    ControlRecord record = SampleRecord();
    record.totalLength = 3 * 4096 + 10;
    record.cells = {0x0F};
    const auto plan = PlanResume(record, 4 * 4096, 4096, int64_t(record.totalLength));
    ASSERT_TRUE(plan.has_value());
    EXPECT_EQ(plan->keptCells, (std::vector<uint32_t>{3}));
    EXPECT_EQ(plan->offset, 3u * 4096);
    EXPECT_EQ(plan->keptBytes, 3u * 4096);
}

TEST(ResumePlanTest, RefusesWhatCannotBeContinued) {
    const ControlRecord record = SampleRecord();
    const auto size = int64_t(record.totalLength);
    EXPECT_TRUE(PlanResume(record, 4 * 4096, 4096, size).has_value());
    EXPECT_FALSE(PlanResume(record, 4 * 4096, 4096, size + 1).has_value()) << "file too long";
    // Cells past the end of a shorter file are not kept.
    ControlRecord full = record;
    full.cells = {0xFF, 0x07};
    EXPECT_EQ(PlanResume(full, 4 * 4096, 4096, size)->keptBytes, 10u * 4096);
    EXPECT_EQ(PlanResume(full, 4 * 4096, 4096, 2 * 4096 + 1)->keptBytes, 2u * 4096);
    EXPECT_FALSE(PlanResume(record, 4 * 4096, 4096, -1).has_value()) << "file missing";
    EXPECT_FALSE(PlanResume(record, 4 * 8192, 8192, size).has_value()) << "other cells";
    ControlRecord weak = record;
    weak.etag = "W/\"1\"";
    weak.lastModified.clear();
    EXPECT_FALSE(PlanResume(weak, 4 * 4096, 4096, size).has_value()) << "no strong validator";
}

TEST(ResumePlanTest, SameFileComparesTheValidatorsBothHave) {
    const ControlRecord record = SampleRecord();
    EXPECT_TRUE(SameFile(record, "\"5f-abc\"", ""));
    EXPECT_FALSE(SameFile(record, "\"5f-abd\"", record.lastModified));
    EXPECT_TRUE(SameFile(record, "", record.lastModified));
    EXPECT_FALSE(SameFile(record, "", "Wed, 02 Dec 2026 10:00:00 GMT"));
    EXPECT_FALSE(SameFile(record, "", "")) << "a response without validators proves nothing";
}

TEST(BlockAllocatorKeptTest, HandsOutOnlyWhatIsNotKept) {
    CNewBlockAllocator allocator;
    const uint64_t block = CBlockAllocator::kDefaultBlockSize;
    // Five blocks: 0 and 3 kept whole, 1 kept in part (3 cells), 2 and 4 not at all.
    ASSERT_TRUE(allocator.InitKept(0, 5 * block, 0, {16, 3, 0, 16, 0}));
    EXPECT_EQ(allocator.CompletedCount(), 2);
    EXPECT_EQ(allocator.UnassignedCount(), 3);
    std::vector<int> handed;
    for (;;) {
        BlockEntry* entry = nullptr;
        const int index = allocator.GetNextBlock(-1, -1, &entry);
        if (index < 0) {
            break;
        }
        handed.push_back(index);
        EXPECT_EQ(entry->cellsWritten, index == 1 ? 3u : 0u) << index;
    }
    // Block 2 is the one-block run the reader of block 1 reads on into, too short to split.
    EXPECT_EQ(handed, (std::vector<int>{1, 4}));
    BlockEntry* entry = nullptr;
    ASSERT_EQ(allocator.GetNextBlock(1, 2, &entry), 2);
    EXPECT_EQ(entry->cellsWritten, 0u);
    EXPECT_FALSE(allocator.InitKept(0, 5 * block, 0, {16, 3})) << "a map of another length";
}

// The record's order: the snapshot of written cells comes first, then the sync of the data,
// then the record. A cell whose write returns while the sync runs is not claimed, and the old
// record stands until the sync is done.
TEST(ResumeCheckpointTest, RecordsOnlyCellsThatWereWrittenBeforeTheSync) {
    TempDir folder;
    const std::string path = folder.file("task.part.ctl");
    ControlRecord identity = SampleRecord();
    identity.cells.clear();
    ASSERT_TRUE(WriteControlRecord(path, identity, false));  // the run's first, empty record

    ResumeCheckpoint* self = nullptr;
    std::vector<uint8_t> recordDuringSync;
    bool syncSucceeds = true;
    ResumeCheckpoint checkpoint(path, identity, [&] {
        const auto onDisk = ReadControlRecord(path);
        recordDuringSync = onDisk ? onDisk->cells : std::vector<uint8_t>{0xEE};
        self->CellsWritten(4 * 4096, 2 * 4096);  // cells 4-5 land while the sync runs
        return syncSucceeds;
    });
    self = &checkpoint;
    checkpoint.CellsWritten(0, 2 * 4096);
    checkpoint.CellsWritten(10 * 4096, 100);  // the short last cell

    ASSERT_TRUE(checkpoint.Record());
    EXPECT_EQ(recordDuringSync, (std::vector<uint8_t>{0, 0})) << "recorded before the sync";
    auto recorded = ReadControlRecord(path);
    ASSERT_TRUE(recorded.has_value());
    EXPECT_EQ(recorded->cells, (std::vector<uint8_t>{0x03, 0x04}));

    // A failed sync leaves the last record as it was.
    syncSucceeds = false;
    checkpoint.CellsWritten(2 * 4096, 4096);
    EXPECT_FALSE(checkpoint.Record());
    recorded = ReadControlRecord(path);
    ASSERT_TRUE(recorded.has_value());
    EXPECT_EQ(recorded->cells, (std::vector<uint8_t>{0x03, 0x04}));

    // The next one claims what was written during the earlier syncs.
    syncSucceeds = true;
    ASSERT_TRUE(checkpoint.Record());
    EXPECT_EQ(ReadControlRecord(path)->cells, (std::vector<uint8_t>{0x37, 0x04}));
}

}  // namespace
}  // namespace lumio
