/*
 * Tests cover the file operations: wiping and then deleting, creating and resizing files, building
 * folder trees, moving files within and across file systems, and claiming unique names. HeldFile
 * keeps a descriptor open on a file before it is deleted, so a test can read what the wipe left.
 * OtherFileSystemDir supplies a folder on another device under /dev/shm, and the cross-device
 * tests skip when there is none. detail::WipeAndDeleteFile takes a writer callback, so tests can
 * record block sizes or skip most writes to a huge file. The last tests use threads and a killed
 * child process to check that claims never collide and that a move never leaves a partial file
 * under the final name.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/files/disk_file.h"
#include "core/files/file_naming.h"
#include "core/files/file_ops.h"
#include "support/temp_dir.h"

namespace lumio {
namespace {

using test::ReadWholeFile;
using test::TempDir;
using test::WriteWholeFile;

// 2^32 bytes, the first offset that a 32-bit size or offset cannot hold.
constexpr std::int64_t kFourGiB = std::int64_t{1} << 32;

// An open descriptor keeps a deleted file's content readable, so a test can look at what the
// wipe left behind.
class HeldFile {
public:
    // A failed open leaves fd_ negative, which ok() reports. The destructor closes only a
    // descriptor that was opened.
    explicit HeldFile(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY)) {}
    ~HeldFile() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    bool ok() const { return fd_ >= 0; }
    // pread reads at the given offset without moving any file position. The buffer is cut to the
    // count actually read, so reading past the end shows the true length and an error gives an
    // empty string.
    std::string ReadAt(std::int64_t offset, std::size_t count) const {
        std::string out(count, '?');
        const ssize_t n = ::pread(fd_, out.data(), count, static_cast<off_t>(offset));
        out.resize(n < 0 ? 0 : static_cast<std::size_t>(n));
        return out;
    }

private:
    int fd_;
};

TEST(WipeAndDeleteFile, ZeroesEveryByteThenDeletes) {
    TempDir dir;
    const std::string path = dir.file("clip.flv");
    WriteWholeFile(path, std::string(2500, 'v'));
    HeldFile held(path);
    ASSERT_TRUE(held.ok());

    EXPECT_TRUE(WipeAndDeleteFile(path));
    EXPECT_FALSE(FileExists(path));
    // Asking for 4000 bytes returns only the 2500 the file held, all zero, so the wipe neither
    // grew nor shortened the content.
    EXPECT_EQ(held.ReadAt(0, 4000), std::string(2500, '\0'));
}

TEST(WipeAndDeleteFile, WritesWholeBlocksThenTheRest) {
    struct Case {
        std::int64_t size;
        std::vector<std::size_t> blocks;
    };
    // Expected writes are 1024-byte blocks and then the remainder: 2500 = 2 × 1024 + 452, 1023 is
    // a single short block, and an empty file gets no write.
    const Case cases[] = {
        {2500, {1024, 1024, 452}},
        {2048, {1024, 1024}},
        {1023, {1023}},
        {0, {}},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const std::string path = dir.file("f");
        WriteWholeFile(path, std::string(static_cast<std::size_t>(c.size), 'v'));
        std::vector<std::size_t> blocks;
        // The callback replaces the real write, so these cases record block sizes only.
        EXPECT_TRUE(detail::WipeAndDeleteFile(
            path, [&](CDiskFile&, const char*, std::size_t size) { blocks.push_back(size); }));
        EXPECT_EQ(blocks, c.blocks) << c.size;
    }
}

TEST(WipeAndDeleteFile, CoversFilesBeyondFourGiB) {
    TempDir dir;
    const std::string path = dir.file("big.lm#");
    const std::int64_t size = kFourGiB + 2500;
    ASSERT_TRUE(SetFileLengthFresh(path, size));
    {
        CDiskFile file;
        ASSERT_TRUE(file.Open(path, DiskFileMode::ReadWrite));
        // A marker above 4 GiB lets the test see whether the wipe reached that far.
        ASSERT_EQ(file.WriteAt(kFourGiB + 100, "marker", 6), 6u);
    }
    HeldFile held(path);
    ASSERT_TRUE(held.ok());

    // Writing four gibibytes of zeros would prove nothing more and take long: the writer only
    // counts blocks below 4 GiB and writes those above it.
    std::int64_t position = 0;
    std::size_t lastBlock = 0;
    EXPECT_TRUE(
        detail::WipeAndDeleteFile(path, [&](CDiskFile& file, const char* zeros, std::size_t count) {
            // Blocks wholly below 4 GiB are only counted, and any block that reaches past 4 GiB is
            // really written, so the marker region gets zeros.
            if (position + static_cast<std::int64_t>(count) > kFourGiB) {
                file.WriteAt(position, zeros, count);
            }
            position += static_cast<std::int64_t>(count);
            lastBlock = count;
        }));
    EXPECT_EQ(position, size);
    // 4 GiB is a multiple of 1024, so the last block is 2500 mod 1024 = 452.
    EXPECT_EQ(lastBlock, 452u);
    EXPECT_FALSE(FileExists(path));
    // The read goes through the descriptor that was held open before the delete, which shows that
    // the marker was overwritten.
    EXPECT_EQ(held.ReadAt(kFourGiB + 100, 6), std::string(6, '\0'));
}

TEST(WipeAndDeleteFile, AbsentEmptyAndUnreachablePaths) {
    TempDir dir;
    // A missing file counts as success. An empty path and a path under a missing folder fail.
    EXPECT_TRUE(WipeAndDeleteFile(dir.file("absent")));
    EXPECT_FALSE(FileExists(dir.file("absent")));
    EXPECT_FALSE(WipeAndDeleteFile(""));
    EXPECT_FALSE(WipeAndDeleteFile(dir.file("no/such/dir/f")));
}

TEST(WipeAndDeleteFile, RemovesALinkButNotWhatItPointsTo) {
    TempDir dir;
    const std::string target = dir.file("keep.mp4");
    const std::string link = dir.file("link.mp4");
    WriteWholeFile(target, "precious");
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);

    // The target's content is unchanged, which shows that the wipe did not write through the link.
    EXPECT_TRUE(WipeAndDeleteFile(link));
    EXPECT_FALSE(FileExists(link));
    EXPECT_EQ(ReadWholeFile(target), "precious");
}

TEST(CreateEmptyFile, OnlyANewFile) {
    TempDir dir;
    const std::string path = dir.file("f");
    EXPECT_TRUE(CreateEmptyFile(path));
    EXPECT_EQ(std::filesystem::file_size(path), 0u);
    WriteWholeFile(path, "kept");
    // CreateEmptyFile refuses an existing file without truncating it, and it fails when the folder
    // is missing.
    EXPECT_FALSE(CreateEmptyFile(path));
    EXPECT_EQ(ReadWholeFile(path), "kept");
    EXPECT_FALSE(CreateEmptyFile(dir.file("missing/f")));
}

TEST(SetFileLength, KeepAndFresh) {
    struct Case {
        bool fresh;
        const char* before;  // nullptr: the file does not exist
        std::int64_t length;
        bool ok;
        std::string after;
    };
    // Keep truncates or zero-extends and creates a missing file. Fresh discards the old content,
    // so every byte reads back as zero. A negative length fails and leaves the file as it was.
    const Case cases[] = {
        {false, "abcdef", 3, true, "abc"},
        {false, "abcdef", 8, true, std::string("abcdef\0\0", 8)},
        {false, nullptr, 2, true, std::string("\0\0", 2)},
        {true, "abcdef", 3, true, std::string("\0\0\0", 3)},
        {true, "abcdef", 0, true, ""},
        {false, "abcdef", -1, false, "abcdef"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const std::string path = dir.file("f");
        if (c.before != nullptr) {
            WriteWholeFile(path, c.before);
        }
        const bool ok =
            c.fresh ? SetFileLengthFresh(path, c.length) : SetFileLengthKeep(path, c.length);
        EXPECT_EQ(ok, c.ok) << c.fresh << " " << c.length;
        EXPECT_EQ(ReadWholeFile(path), c.after) << c.fresh << " " << c.length;
    }
    TempDir dir;
    EXPECT_FALSE(SetFileLengthKeep(dir.file("missing/f"), 1));
    EXPECT_FALSE(SetFileLengthFresh(dir.file("missing/f"), 1));
}

TEST(SetFileLength, FreshFileBeyondFourGiBIsSparse) {
    TempDir dir;
    const std::string path = dir.file("big");
    ASSERT_TRUE(SetFileLengthFresh(path, kFourGiB + 1));
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_size, kFourGiB + 1);
    // st_blocks counts 512-byte units, so less than 1 MiB allocated for a file over 4 GiB shows
    // that the length was set without writing the space.
    EXPECT_LT(info.st_blocks * 512, std::int64_t{1} << 20);
}

TEST(CreateDirectoryTree, CreatesEveryMissingLevel) {
    TempDir dir;
    // A trailing '/', a level that already exists and a name with a blank are all accepted.
    EXPECT_TRUE(CreateDirectoryTree(dir.file("a/b/c/")));
    EXPECT_TRUE(std::filesystem::is_directory(dir.file("a/b/c")));
    EXPECT_TRUE(CreateDirectoryTree(dir.file("a/b")));  // already there
    EXPECT_TRUE(CreateDirectoryTree(dir.file("a/b/x y/z")));
    EXPECT_TRUE(std::filesystem::is_directory(dir.file("a/b/x y/z")));

    WriteWholeFile(dir.file("file"), "x");
    // A plain file at the path, or used as a parent, makes the call fail without touching the
    // file.
    EXPECT_FALSE(CreateDirectoryTree(dir.file("file")));
    EXPECT_FALSE(CreateDirectoryTree(dir.file("file/sub")));
    EXPECT_EQ(ReadWholeFile(dir.file("file")), "x");
}

// A scratch folder on a file system other than the test's own, when the machine has one.
class OtherFileSystemDir {
public:
    explicit OtherFileSystemDir(const std::string& sameAs) {
        // mkdtemp rewrites the XXXXXX in place, so the pattern must be a writable array.
        char pattern[] = "/dev/shm/lumio-test-XXXXXX";
        struct stat here {};
        struct stat there {};
        if (::mkdtemp(pattern) == nullptr) {
            return;
        }
        path_ = pattern;
        // The folder is kept only when both stat calls succeed and the devices differ. Otherwise
        // it is removed and path_ is cleared, so ok() reports false.
        if (::stat(sameAs.c_str(), &here) != 0 || ::stat(pattern, &there) != 0 ||
            here.st_dev == there.st_dev) {
            std::filesystem::remove_all(path_);
            path_.clear();
        }
    }
    ~OtherFileSystemDir() {
        if (!path_.empty()) {
            std::error_code ignored;
            // The error_code overload keeps the destructor from throwing when removal fails.
            std::filesystem::remove_all(path_, ignored);
        }
    }
    bool ok() const { return !path_.empty(); }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

TEST(MoveFileTo, MovesButNeverReplaces) {
    TempDir dir;
    const std::string source = dir.file("clip.mp4.lm#");
    const std::string target = dir.file("clip.mp4");
    WriteWholeFile(source, "new");
    WriteWholeFile(target, "old");

    // An existing target is never replaced, and both files keep their content.
    EXPECT_FALSE(MoveFileTo(source, target));
    EXPECT_EQ(ReadWholeFile(source), "new");
    EXPECT_EQ(ReadWholeFile(target), "old");

    const std::string free = dir.file("clip(1).mp4");
    EXPECT_TRUE(MoveFileTo(source, free));
    EXPECT_FALSE(FileExists(source));
    EXPECT_EQ(ReadWholeFile(free), "new");

    // A missing source fails and creates nothing at the target.
    EXPECT_FALSE(MoveFileTo(dir.file("absent"), dir.file("anywhere")));
    EXPECT_FALSE(FileExists(dir.file("anywhere")));
}

TEST(MoveFileTo, AcrossFileSystemsCopiesThenRemovesTheSource) {
    TempDir dir;
    OtherFileSystemDir other(dir.path());
    if (!other.ok()) {
        GTEST_SKIP() << "no second file system at /dev/shm";
    }
    const std::string content(3 << 20, 'm');  // more than one copy buffer
    const std::string source = other.file("clip.mp4");
    WriteWholeFile(source, content);
    ::chmod(source.c_str(), 0640);

    WriteWholeFile(dir.file("taken.mp4"), "old");
    // Across devices, a taken target or a missing target folder must fail and leave the source in
    // place.
    EXPECT_FALSE(MoveFileTo(source, dir.file("taken.mp4")));
    EXPECT_EQ(ReadWholeFile(dir.file("taken.mp4")), "old");
    EXPECT_TRUE(FileExists(source));

    EXPECT_FALSE(MoveFileTo(source, dir.file("missing/clip.mp4")));
    EXPECT_TRUE(FileExists(source));

    const std::string target = dir.file("clip.mp4");
    ASSERT_TRUE(MoveFileTo(source, target));
    EXPECT_FALSE(FileExists(source));
    EXPECT_EQ(ReadWholeFile(target), content);
    struct stat info {};
    ASSERT_EQ(::stat(target.c_str(), &info), 0);
    // The permission bits set on the source must survive the copy.
    EXPECT_EQ(info.st_mode & 0777, 0640u);
}

TEST(CreateUniqueTemporaryFile, EveryCallerGetsAFileOfItsOwn) {
    TempDir dir;
    // This file from another run must be left exactly as written.
    WriteWholeFile(dir.file("clip.mp4.lm#"), "another run");
    // Many claims at once on one wanted name: the check for a free name and the creation must
    // not be two steps another claim can come between.
    constexpr int kThreads = 8;
    constexpr int kClaimsEach = 25;
    std::vector<std::vector<std::string>> claimed(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kClaimsEach; ++i) {
                std::string finalPath, temporaryPath;
                // The "sub" folder is never created here, yet every call is expected to succeed,
                // which the size check below requires.
                if (CreateUniqueTemporaryFile(dir.file("sub/clip.mp4"), finalPath, temporaryPath)) {
                    claimed[t].push_back(temporaryPath);
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    std::set<std::string> distinct;
    for (const auto& list : claimed) {
        EXPECT_EQ(list.size(), std::size_t{kClaimsEach});
        distinct.insert(list.begin(), list.end());
    }
    // 8 × 25 = 200 distinct temporary paths mean that no two claims received the same file.
    EXPECT_EQ(distinct.size(), std::size_t{kThreads * kClaimsEach});
    EXPECT_EQ(ReadWholeFile(dir.file("clip.mp4.lm#")), "another run");
}

TEST(MoveToUniqueName, TakesTheNextFreeNameAndLeavesOthersAlone) {
    TempDir dir;
    WriteWholeFile(dir.file("done.mp4"), "first");
    WriteWholeFile(dir.file("done(1).mp4.lm#"), "busy");
    WriteWholeFile(dir.file("part"), "second");
    std::string target;
    // done.mp4 is taken and done(1).mp4 is ruled out by its ".lm#" twin, so the move lands on
    // done(2).mp4.
    ASSERT_TRUE(MoveToUniqueName(dir.file("part"), dir.file("done.mp4"), target));
    EXPECT_EQ(target, dir.file("done(2).mp4"));
    EXPECT_EQ(ReadWholeFile(target), "second");
    EXPECT_EQ(ReadWholeFile(dir.file("done.mp4")), "first");
    // A failed move is expected to leave target empty.
    EXPECT_FALSE(MoveToUniqueName(dir.file("absent"), dir.file("done.mp4"), target));
    EXPECT_TRUE(target.empty());

    std::string created;
    // done(2).mp4 now exists, so the next free name is done(3).mp4.
    ASSERT_TRUE(CreateUniqueFile(dir.file("done.mp4"), created));
    EXPECT_EQ(created, dir.file("done(3).mp4"));
}

std::int64_t SizeOf(const std::string& path) {
    struct stat info {};
    // Returns -1 when stat fails, so a missing file is distinguishable from an empty one.
    return ::stat(path.c_str(), &info) == 0 ? info.st_size : -1;
}

TEST(MoveFileTo, AKilledCopyNeverLeavesAPartUnderTheFinalName) {
    TempDir dir;
    OtherFileSystemDir other(dir.path());
    if (!other.ok()) {
        GTEST_SKIP() << "no second file system at /dev/shm";
    }
    // Because SetFileLengthFresh makes the file sparse, 256 MiB take almost no disk or memory
    // while giving the copy time to be caught midway.
    constexpr std::int64_t kSize = std::int64_t{256} << 20;  // sparse: costs no memory
    const std::string source = other.file("big.mp4");
    const std::string target = dir.file("big.mp4");
    ASSERT_TRUE(SetFileLengthFresh(source, kSize));

    // The child performs the move and leaves with _exit, so it runs no test teardown of its own.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::_exit(MoveFileTo(source, target) ? 0 : 1);
    }
    // Kill the mover as soon as the copy has begun under either name.
    int status = 0;
    // Polls without blocking until the child ends or until copied bytes appear under either name,
    // and then kills it.
    while (::waitpid(child, &status, WNOHANG) == 0) {
        if (SizeOf(target) > 0 || SizeOf(target + ".lm#") > 0) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            break;
        }
    }
    const std::int64_t left = SizeOf(target);
    // After the kill, the final name must hold nothing or the whole file. If it holds nothing, the
    // source must still be complete.
    EXPECT_TRUE(left == -1 || left == kSize) << "a part of " << left << " bytes";
    if (left == -1) {
        EXPECT_EQ(SizeOf(source), kSize) << "the source goes only after the copy is in place";
    }
}

}  // namespace
}  // namespace lumio
