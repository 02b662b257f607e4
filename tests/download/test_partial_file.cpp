/*
 * Tests PartialFile, the file that a download's connections write into. Writes go to their own
 * offsets from several threads at once, or are appended in order when opened in append mode, and
 * only successful writes count. Writes are accepted only between Open and Close. Claim reserves
 * fresh names beside the output, and Finish moves the file, or unpacks it if gzip, into the
 * output's folder under an expected temporary name. Finish comes after Close, and on failure the
 * partial file is kept.
 */
#include "download/partial_file.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/files/file_naming.h"
#include "download/download_events.h"
#include "job_harness.h"
#include "support/concurrent_writes.h"
#include "support/temp_dir.h"

namespace lumio {
namespace {

using test::Gzip;
using test::RandomBytes;
using test::ReadWholeFile;
using test::TempDir;
using test::WriteWholeFile;

// Connection threads write to one partial file at once; a write that fails beside others
// that succeed must fail alone, and only what reached the file may count as downloaded.
TEST(PartialFile, ConcurrentWritesEachGetTheirOwnResultAndOnlyWrittenBytesCount) {
    TempDir dir;
    constexpr size_t kCell = 4096;
    constexpr int kWriters = 4;
    constexpr int kRounds = 200;
    // With 4 writers and 200 rounds, the two even writers fill kCellsBelow = 2 * 200 = 400 cells,
    // so kLimit = 400 * 4096 = 1,638,400 bytes.
    constexpr uint64_t kCellsBelow = kWriters / 2 * kRounds;
    constexpr rlim_t kLimit = kCell * kCellsBelow;
    PartialFile file;
    // The size passed is exactly kLimit, and true selects offset writes; the append mode below
    // passes false. The file size limit then makes every write at or past kLimit fail.
    ASSERT_TRUE(file.Open(dir.file("clip.mp4.lm#"), int64_t(kLimit), true));
    auto limit = std::make_unique<test::FileSizeLimit>(kLimit);
    ASSERT_TRUE(limit->active());
    const std::vector<int> wrongResults =
        test::CountWrongResults(kWriters, kRounds, [&](int w, int round) {
            const std::string cell(kCell, char('a' + w));
            // Even writers fill disjoint cells below the limit; odd writers write past it.
            const uint64_t index = uint64_t(round) * (kWriters / 2) + uint64_t(w / 2);
            const uint64_t at = (w % 2 == 0 ? 0 : kLimit) + index * kCell;
            // The lambda reports whether Write's result matched the writer's side of the limit:
            // true for even writers, false for odd ones.
            return file.Write(cell.data(), cell.size(), at) == (w % 2 == 0);
        });
    limit.reset();
    for (int w = 0; w < kWriters; ++w) {
        EXPECT_EQ(wrongResults[w], 0) << "writer " << w;
    }
    // Only the 400 cells that reached the file count. TakeRecentlyWritten hands over that total
    // once and then starts again from 0.
    EXPECT_EQ(file.Written(), kLimit);
    EXPECT_EQ(file.TakeRecentlyWritten(), kLimit);
    EXPECT_EQ(file.TakeRecentlyWritten(), 0u);
    file.Close();
    const std::string content = ReadWholeFile(dir.file("clip.mp4.lm#"));
    ASSERT_EQ(content.size(), kLimit);
    for (uint64_t cell = 0; cell < kCellsBelow; ++cell) {
        // Cell c was written by writer 2 * (c % 2): 'a' for even cells and 'c' for odd ones.
        ASSERT_EQ(content[cell * kCell], char('a' + 2 * (cell % (kWriters / 2)))) << cell;
    }
}

TEST(PartialFile, AppendingWritesIgnoreOffsetsAndKeepTheirOrder) {
    TempDir dir;
    PartialFile file;
    // In append mode the offsets 100 and 0 are ignored, and the bytes land in call order.
    ASSERT_TRUE(file.Open(dir.file("body.lm#"), kChunkedContentLength, false));
    EXPECT_TRUE(file.Write("abc", 3, 100));
    EXPECT_TRUE(file.Write("de", 2, 0));
    file.Close();
    EXPECT_EQ(ReadWholeFile(dir.file("body.lm#")), "abcde");
    EXPECT_EQ(file.Written(), 5u);
}

TEST(PartialFile, OpenMakesMissingFoldersAndEmptiesAndSizesAnExistingFile) {
    TempDir dir;
    PartialFile fresh;
    ASSERT_TRUE(fresh.Open(dir.file("a/b/new.lm#"), 0, true));
    // A write at offset 2 in a file opened with size 0 leaves two zero bytes before "xy".
    EXPECT_TRUE(fresh.Write("xy", 2, 2));
    fresh.Close();
    EXPECT_EQ(ReadWholeFile(dir.file("a/b/new.lm#")), std::string("\0\0xy", 4));

    WriteWholeFile(dir.file("old.lm#"), "earlier content");
    PartialFile reused;
    // Reopening an existing file drops its old content and leaves exactly the requested 4 bytes,
    // all zero.
    ASSERT_TRUE(reused.Open(dir.file("old.lm#"), 4, true));
    reused.Close();
    EXPECT_EQ(ReadWholeFile(dir.file("old.lm#")), std::string(4, '\0'));

    PartialFile nowhere;
    WriteWholeFile(dir.file("plain"), "a file, not a folder");
    // Open fails when a path component is a regular file rather than a folder.
    EXPECT_FALSE(nowhere.Open(dir.file("plain/sub.lm#"), 4, true));
}

TEST(PartialFile, WritesBeforeOpenAndAfterCloseFailAndCountNothing) {
    TempDir dir;
    PartialFile file;
    EXPECT_FALSE(file.Write("abc", 3, 0));
    ASSERT_TRUE(file.Open(dir.file("f.lm#"), 3, true));
    file.Close();
    EXPECT_FALSE(file.Write("abc", 3, 0));
    EXPECT_EQ(file.Written(), 0u);
}

TEST(PartialFile, ClaimMakesAFreshFileBesideTheOutputEachTime) {
    TempDir dir;
    std::string first, second;
    ASSERT_TRUE(PartialFile::Claim(dir.file("clip.mp4"), first));
    ASSERT_TRUE(PartialFile::Claim(dir.file("clip.mp4"), second));
    EXPECT_NE(first, second);
    EXPECT_TRUE(FileExists(first));
    EXPECT_TRUE(FileExists(second));
    EXPECT_EQ(first.rfind(dir.path() + "/", 0), 0u);
}

struct FinishCase {
    const char* name;
    std::string partial;                  // what the partial file holds
    std::optional<DownloadError> result;  // nothing: finished
    std::string finished;                 // the finished file's content, when there is one
    bool partialStays;
};

class PartialFileFinish : public testing::TestWithParam<FinishCase> {};

TEST_P(PartialFileFinish, MovesOrUnpacksUnderTheTemporaryName) {
    const FinishCase& c = GetParam();
    TempDir dir;
    const std::string partialPath = dir.file("clip.flv.lm#");
    PartialFile file;
    ASSERT_TRUE(file.Open(partialPath, int64_t(c.partial.size()), true));
    ASSERT_TRUE(file.Write(c.partial.data(), c.partial.size(), 0));
    file.Close();
    std::string finishedPath;
    // Finish returns std::nullopt on success and the error code otherwise.
    EXPECT_EQ(file.Finish(dir.file("clip.flv"), finishedPath), c.result);
    const std::string wanted = dir.file("RorurezaVirIduzErod.flv");
    if (!c.result) {
        EXPECT_EQ(finishedPath, wanted);
        EXPECT_TRUE(ReadWholeFile(wanted) == c.finished) << "finished file differs";
    } else {
        EXPECT_FALSE(FileExists(wanted));
    }
    EXPECT_EQ(FileExists(partialPath), c.partialStays);
}

const std::string kBody = RandomBytes(300 * 1024, 11);
const std::string kPacked = Gzip(kBody);

// The damaged archive fails with kDownloadErrorConnectionSetup, and 8 MiB of compressed zeros
// fails with kDownloadErrorFileWrite. In both cases no finished file appears and the partial file
// stays.
INSTANTIATE_TEST_SUITE_P(
    Cases, PartialFileFinish,
    testing::Values(FinishCase{"PlainIsMoved", kBody, std::nullopt, kBody, false},
                    FinishCase{"GzipIsUnpacked", kPacked, std::nullopt, kBody, false},
                    // A broken archive loses nothing: the partial file is kept.
                    FinishCase{"DamagedGzipKeepsThePart", kPacked.substr(0, kPacked.size() / 2),
                               kDownloadErrorConnectionSetup, "", true},
                    FinishCase{"BombIsStopped", Gzip(std::string(8 << 20, '\0')),
                               kDownloadErrorFileWrite, "", true}),
    [](const auto& info) { return info.param.name; });

// When the expected temporary name is taken, Finish writes under another name and leaves the
// existing file unchanged.
TEST(PartialFile, FinishNeverReplacesAFileUnderTheTemporaryName) {
    TempDir dir;
    WriteWholeFile(dir.file("RorurezaVirIduzErod.mp4"), "someone else's");
    PartialFile file;
    ASSERT_TRUE(file.Open(dir.file("clip.mp4.lm#"), 4, true));
    ASSERT_TRUE(file.Write("data", 4, 0));
    file.Close();
    std::string finishedPath;
    ASSERT_EQ(file.Finish(dir.file("clip.mp4"), finishedPath), std::nullopt);
    EXPECT_NE(finishedPath, dir.file("RorurezaVirIduzErod.mp4"));
    EXPECT_EQ(ReadWholeFile(finishedPath), "data");
    EXPECT_EQ(ReadWholeFile(dir.file("RorurezaVirIduzErod.mp4")), "someone else's");
}

}  // namespace
}  // namespace lumio
