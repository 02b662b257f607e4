/*
 * Exercises CDiskFile, whose public fields record its state after each call. The tests cover how
 * each open mode treats existing and absent files, and refusals on a closed file or an empty
 * request. They also check that a failed open or a close resets the fields, seeking and
 * truncating, and positioned I/O beyond 4 GiB that leaves the file pointer alone. Finally they
 * cover write failure on a full device and concurrent positioned writes under a file-size limit,
 * where each writer must see its own result.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/disk_file.h"
#include "support/concurrent_writes.h"
#include "support/temp_dir.h"

namespace lumio {
namespace {

using test::ReadWholeFile;
using test::TempDir;
using test::WriteWholeFile;

// 2^32 bytes; offsets above it do not fit in 32 bits.
constexpr std::int64_t kFourGiB = std::int64_t{1} << 32;

TEST(DiskFile, ModesTreatExistingAndAbsentFiles) {
    struct Case {
        DiskFileMode mode;
        const char* afterWriteToExisting;  // "abcdef" then Write("XY")
    };
    // Create truncates, Append writes after the end, and ReadWrite overwrites from the start. So
    // "abcdef" followed by "XY" becomes "XY", "abcdefXY" and "XYcdef".
    const Case cases[] = {
        {DiskFileMode::Create, "XY"},
        {DiskFileMode::Append, "abcdefXY"},
        {DiskFileMode::ReadWrite, "XYcdef"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.mode));
        TempDir dir;
        const std::string existing = dir.file("existing");
        WriteWholeFile(existing, "abcdef");
        CDiskFile file;
        ASSERT_TRUE(file.Open(existing, c.mode));
        EXPECT_EQ(file.mode, c.mode);
        EXPECT_EQ(file.path, existing);
        EXPECT_EQ(file.Write("XY", 2), 2u);
        EXPECT_EQ(file.lastWriteCount, 2u);
        EXPECT_TRUE(file.lastIoSucceeded);
        file.Close();
        EXPECT_EQ(ReadWholeFile(existing), c.afterWriteToExisting);

        const std::string absent = dir.file("absent");
        // With both extra arguments set, every mode opens the absent file, and it starts empty.
        ASSERT_TRUE(file.Open(absent, c.mode, true, true));
        EXPECT_EQ(file.Size(), 0);
    }
}

TEST(DiskFile, RefusesWorkWhenClosedOrEmpty) {
    TempDir dir;
    CDiskFile file;
    char byte = 0;
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(file.Write("x", 1), 0u);
    EXPECT_EQ(file.Read(&byte, 1), 0u);
    EXPECT_FALSE(file.Seek(0, SeekOrigin::Begin));
    EXPECT_FALSE(file.SetEndOfFile());
    // Returns -1 for a closed file, distinct from the 0 of an open empty one.
    EXPECT_EQ(file.Size(), -1);

    ASSERT_TRUE(file.Open(dir.file("f"), DiskFileMode::ReadWrite));
    EXPECT_EQ(file.Write("x", 0), 0u);
    EXPECT_EQ(file.Write(nullptr, 1), 0u);
    EXPECT_FALSE(file.lastIoSucceeded);  // a refusal records nothing
    EXPECT_EQ(file.Size(), 0);
}

TEST(DiskFile, FailedOpenLeavesItClosedAndCloseClearsEverything) {
    TempDir dir;
    CDiskFile file;
    ASSERT_TRUE(file.Open(dir.file("first"), DiskFileMode::ReadWrite));
    ASSERT_EQ(file.Write("abc", 3), 3u);

    // The failing Open still closes the file that was open before it, resets every field to the
    // closed state and leaves the old file's data as written.
    EXPECT_FALSE(file.Open(dir.file("missing/dir/f"), DiskFileMode::Create));
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(file.handle, -1);
    EXPECT_EQ(file.mode, DiskFileMode::Closed);
    EXPECT_EQ(file.lastWriteCount, 0u);
    EXPECT_TRUE(file.path.empty());
    EXPECT_EQ(ReadWholeFile(dir.file("first")), "abc");  // the first file was closed intact

    ASSERT_TRUE(file.Open(dir.file("second"), DiskFileMode::ReadWrite));
    EXPECT_TRUE(file.Close());
    // Closing an already closed file still returns true.
    EXPECT_TRUE(file.Close());
    EXPECT_EQ(file.handle, -1);
}

TEST(DiskFile, SeekReadAndEndOfFile) {
    TempDir dir;
    const std::string path = dir.file("f");
    WriteWholeFile(path, "0123456789");
    CDiskFile file;
    ASSERT_TRUE(file.Open(path, DiskFileMode::ReadWrite));

    std::int64_t at = -1;
    // Three back from the end of 10 bytes lands at 7, so three bytes remain to read.
    ASSERT_TRUE(file.Seek(-3, SeekOrigin::End, &at));
    EXPECT_EQ(at, 7);
    char buffer[8] = {};
    EXPECT_EQ(file.Read(buffer, sizeof buffer), 3u);  // short only at the end
    EXPECT_EQ(std::string(buffer, 3), "789");
    // At the end Read returns 0, yet lastIoSucceeded stays true, so end of file does not count as
    // a failure.
    EXPECT_EQ(file.Read(buffer, sizeof buffer), 0u);
    EXPECT_TRUE(file.lastIoSucceeded);

    // The reads left the pointer at 10; 10 - 6 = 4.
    ASSERT_TRUE(file.Seek(-6, SeekOrigin::Current, &at));
    EXPECT_EQ(at, 4);
    // A negative absolute position is refused.
    EXPECT_FALSE(file.Seek(-1, SeekOrigin::Begin));
    ASSERT_TRUE(file.SetEndOfFile());
    EXPECT_EQ(file.Size(), 4);
    // Seeking past the end and truncating there grows the file with zero bytes: "0123" becomes
    // "0123" plus two NULs.
    ASSERT_TRUE(file.Seek(6, SeekOrigin::Begin));
    ASSERT_TRUE(file.SetEndOfFile());
    file.Close();
    EXPECT_EQ(ReadWholeFile(path), std::string("0123\0\0", 6));
}

TEST(DiskFile, PositionedIoBeyondFourGiBLeavesThePointer) {
    TempDir dir;
    CDiskFile file;
    ASSERT_TRUE(file.Open(dir.file("sparse"), DiskFileMode::ReadWrite));
    ASSERT_EQ(file.Write("ab", 2), 2u);

    // A single byte at 4 GiB + 17 makes the file 4 GiB + 18 bytes long. The unwritten bytes before
    // it read back as zero.
    const std::int64_t far = kFourGiB + 17;
    EXPECT_EQ(file.WriteAt(far, "Z", 1), 1u);
    EXPECT_EQ(file.Size(), far + 1);
    EXPECT_EQ(file.WriteAt(-1, "Z", 1), 0u);

    char byte = 0;
    EXPECT_EQ(file.ReadAt(far, &byte, 1), 1u);
    EXPECT_EQ(byte, 'Z');
    EXPECT_EQ(file.ReadAt(far - 1, &byte, 1), 1u);
    EXPECT_EQ(byte, '\0');

    std::int64_t at = -1;
    // The positioned calls did not move the pointer, which still sits after the first two-byte
    // Write.
    ASSERT_TRUE(file.Seek(0, SeekOrigin::Current, &at));
    EXPECT_EQ(at, 2);
}

TEST(DiskFile, FullDiskIsReportedAsFailure) {
    CDiskFile file;
    // /dev/full opens, but writes to it fail with ENOSPC, so both write paths must return 0 and
    // record the failure.
    ASSERT_TRUE(file.Open("/dev/full", DiskFileMode::ReadWrite));
    const std::string block(4096, 'x');
    EXPECT_EQ(file.Write(block.data(), block.size()), 0u);
    EXPECT_FALSE(file.lastIoSucceeded);
    EXPECT_EQ(file.WriteAt(0, block.data(), block.size()), 0u);
    EXPECT_FALSE(file.lastIoSucceeded);
}

// The partial-file writer of a download runs positioned writes from several connection
// threads on one object; a failing write beside a succeeding one must not decide its result.
TEST(DiskFile, ConcurrentPositionedWritesEachReportTheirOwnOutcome) {
    TempDir dir;
    CDiskFile file;
    ASSERT_TRUE(file.Open(dir.file("shared"), DiskFileMode::Create));
    constexpr std::size_t kCell = 4096;
    constexpr int kWriters = 4;
    constexpr int kRounds = 400;
    // A file-size limit makes every write past it fail (EFBIG) while those below succeed.
    constexpr rlim_t kLimit = kCell * kWriters * kRounds / 2;
    auto limit = std::make_unique<test::FileSizeLimit>(kLimit);
    ASSERT_TRUE(limit->active());
    const std::vector<int> wrongResults =
        test::CountWrongResults(kWriters, kRounds, [&](int w, int round) {
            const std::string cell(kCell, char('a' + w));
            // Even writers stay below the limit, odd writers write beyond it.
            const std::int64_t base = w % 2 == 0 ? 0 : std::int64_t(kLimit);
            // The limit is 4096 * 4 * 400 / 2 bytes, which is 800 cells, and the cell index is
            // (round * 4 + w) mod 800. Even writers land in the first 800 cells and odd writers in
            // the next 800. For example, writer 1 in round 0 writes at kLimit + 4096.
            const std::int64_t at = base + std::int64_t((round * kWriters + w) % (kLimit / kCell)) *
                                               std::int64_t(kCell);
            const std::size_t expected = w % 2 == 0 ? kCell : 0;
            return file.WriteAt(at, cell.data(), cell.size()) == expected;
        });
    // Lifted as soon as the writers are done, so the limit does not outlast this test.
    limit.reset();
    for (int w = 0; w < kWriters; ++w) {
        EXPECT_EQ(wrongResults[w], 0) << "writer " << w;
    }
    // Only writes below the limit succeed, so the file never grows beyond it.
    EXPECT_LE(file.Size(), std::int64_t(kLimit));
}

}  // namespace
}  // namespace lumio
