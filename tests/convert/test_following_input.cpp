// Converting a file while it is still arriving: the reader that waits for written cells, the
// media libraries' I/O over it, the verdict on a file's head, and a conversion read through
// the reader against the same conversion of the finished file.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include "convert/avio_input.h"
#include "convert/convert_state.h"
#include "convert/media_head.h"
#include "convert/transcoder.h"
#include "convert/waiting_file_reader.h"
#include "media_tools.h"
#include "support/temp_dir.h"

namespace lumio {
namespace {

using namespace std::chrono_literals;
using test::ClipKind;
using test::ReadWholeFile;
using test::WriteWholeFile;
namespace fs = std::filesystem;

// Stands in for a download: bytes [0, written) are in the file; the test moves the mark on.
class FakeCells : public CellSource {
public:
    // length_ is the full file size. Only written_ moves, so a reader can know the size before the
    // bytes arrive.
    explicit FakeCells(uint64_t length) : length_(length) {}

    void WriteUpTo(uint64_t bytes) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // The mark is clamped to the length, so writing up to the file's size or beyond simply
            // marks the whole file as written.
            written_ = std::min(bytes, length_);
        }
        // The notification comes after the lock is released and wakes every reader blocked in
        // WaitForBytes, so each one rechecks the mark.
        changed_.notify_all();
    }
    int Waits() const { return waits_.load(); }

    uint64_t Length() const override { return length_; }
    // Blocks until a byte at offset is written or the timeout passes. It then returns as many of
    // the wanted bytes as lie below the mark, or 0 if nothing arrived. Example: with written
    // 10500, offset 9000 and wanted 4000, it returns 1500.
    uint64_t WaitForBytes(uint64_t offset, uint64_t wanted,
                          std::chrono::milliseconds timeout) override {
        std::unique_lock<std::mutex> lock(mutex_);
        // A wait is counted only when the call would really block. This lets tests prove that a
        // reader had to wait for the download.
        if (written_ <= offset) {
            ++waits_;
        }
        changed_.wait_for(lock, timeout, [&] { return written_ > offset; });
        return written_ > offset ? std::min(wanted, written_ - offset) : 0;
    }

private:
    const uint64_t length_;
    std::mutex mutex_;
    std::condition_variable changed_;
    uint64_t written_ = 0;
    std::atomic<int> waits_{0};
};

// Writes every byte to disk before the reader is built and returns the same path. Only FakeCells
// decides which bytes count as written.
const std::string& Written(const std::string& path, const std::string& bytes) {
    WriteWholeFile(path, bytes);
    return path;
}

// A file of the given bytes, handed to the reader as it is "downloaded".
struct FollowedFile {
    // cells is declared before reader, so it is constructed first and can be handed to reader's
    // constructor.
    FollowedFile(const std::string& path, const std::string& bytes)
        : cells(std::make_shared<FakeCells>(bytes.size())), reader(Written(path, bytes), cells) {}
    std::shared_ptr<FakeCells> cells;
    WaitingFileReader reader;
};

// Reads on another thread; the result comes back through a future-like slot.
struct BackgroundRead {
    // The read starts in the constructor. result stays at 99 until ReadAt returns, so a test can
    // tell a read that is still blocked from one that has finished.
    BackgroundRead(InputReader& reader, uint64_t offset, size_t size) : buffer(size) {
        thread = std::thread(
            [&, offset] { result = reader.ReadAt(offset, buffer.data(), buffer.size()); });
    }
    // Joining in the destructor keeps the thread from outliving buffer and the reader it refers
    // to.
    ~BackgroundRead() { Join(); }
    void Join() {
        if (thread.joinable()) {
            thread.join();
        }
    }
    std::vector<uint8_t> buffer;
    std::atomic<int64_t> result{99};
    std::thread thread;
};

class WaitingReaderTest : public ::testing::Test {
protected:
    test::TempDir dir_;
    // 10000 'a' bytes followed by 10000 'b' bytes, so a read that crosses offset 10000 shows which
    // side each byte came from.
    const std::string bytes_ = std::string(10000, 'a') + std::string(10000, 'b');
};

TEST_F(WaitingReaderTest, ReadWaitsForItsFirstByteAndReturnsOnlyWhatIsWritten) {
    FollowedFile file(dir_.file("part"), bytes_);
    BackgroundRead read(file.reader, 9000, 4000);
    std::this_thread::sleep_for(150ms);
    EXPECT_EQ(read.result.load(), 99) << "a read returned before its byte was written";
    // A mark of 10500 releases the read at offset 9000 with 1500 bytes, short of the 4000 it asked
    // for.
    file.cells->WriteUpTo(10500);
    read.Join();
    ASSERT_EQ(read.result.load(), 1500);  // never past the written mark
    EXPECT_EQ(std::string(read.buffer.begin(), read.buffer.begin() + 1500),
              bytes_.substr(9000, 1500));
    uint8_t past[10];
    // Once the whole file is written, a read at its length returns 0 to mark the end.
    file.cells->WriteUpTo(bytes_.size());
    EXPECT_EQ(file.reader.ReadAt(bytes_.size(), past, sizeof past), 0);  // the end
}

TEST_F(WaitingReaderTest, CancelAndFailureEndAWaitingRead) {
    for (const bool cancel : {true, false}) {
        SCOPED_TRACE(cancel ? "cancel" : "failure");
        FollowedFile file(dir_.file(cancel ? "c" : "f"), bytes_);
        BackgroundRead read(file.reader, 0, 100);
        std::this_thread::sleep_for(100ms);
        const auto asked = std::chrono::steady_clock::now();
        // Cancel or Fail is called while the read is blocked. Each must wake it within a second
        // with its own result code and leave the reader Broken.
        cancel ? file.reader.Cancel() : file.reader.Fail();
        read.Join();
        EXPECT_LT(std::chrono::steady_clock::now() - asked, 1s);
        EXPECT_EQ(read.result.load(),
                  cancel ? InputReader::kReadCancelled : InputReader::kReadFailed);
        EXPECT_TRUE(file.reader.Broken());
        // Nothing more is read, written or not, and the file never becomes finished.
        file.cells->WriteUpTo(bytes_.size());
        uint8_t byte = 0;
        EXPECT_LT(file.reader.ReadAt(0, &byte, 1), 0);
        EXPECT_EQ(file.reader.FinishedPath(), "");
    }
}

TEST_F(WaitingReaderTest, FinishedPathWaitsForTheSettledFileAndSurvivesALaterCancel) {
    FollowedFile file(dir_.file("part"), bytes_);
    std::string finished = "unset";
    // FinishedPath blocks until Settle supplies the final path. The 100 ms sleep checks that it
    // did not return early.
    std::thread waiter([&] { finished = file.reader.FinishedPath(); });
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(finished, "unset");
    file.reader.Settle("/somewhere/clip.mp4");
    waiter.join();
    EXPECT_EQ(finished, "/somewhere/clip.mp4");
    file.reader.Cancel();  // a STOP while converting keeps the finished download
    EXPECT_EQ(file.reader.FinishedPath(), "/somewhere/clip.mp4");
}

TEST_F(WaitingReaderTest, LibrarySeekPastTheWrittenPartWaitsThere) {
    // Far enough that the library seeks rather than reading its way there.
    const std::string bytes = bytes_ + std::string(200000, 'c') + "tail";
    FollowedFile file(dir_.file("part"), bytes);
    file.cells->WriteUpTo(1000);
    // With only 1000 bytes written, the libavformat I/O context still reports the full length.
    AvioInput input(file.reader);
    ASSERT_NE(input.get(), nullptr);
    EXPECT_EQ(avio_size(input.get()), int64_t(bytes.size()));
    const int64_t target = int64_t(bytes.size()) - 4;
    // The seek to 4 bytes before the end succeeds at once. The waiting happens in the read that
    // follows it.
    ASSERT_EQ(avio_seek(input.get(), target, SEEK_SET), target);
    std::vector<uint8_t> got(4);
    std::atomic<int> result{-99};
    // -99 marks a read that has not returned yet.
    std::thread reader([&] { result = avio_read(input.get(), got.data(), int(got.size())); });
    std::this_thread::sleep_for(150ms);
    EXPECT_EQ(result.load(), -99) << "the read after the seek did not wait";
    file.cells->WriteUpTo(bytes.size());
    reader.join();
    ASSERT_EQ(result.load(), 4);
    EXPECT_EQ(std::string(got.begin(), got.end()), "tail");
}

// An InputReader over bytes in memory, all there at once.
class MemoryReader : public InputReader {
public:
    // Every byte is available at once, so ClassifyHead sees each case's bytes without waiting.
    // Reads at or past the end return 0, and Cancel does nothing.
    explicit MemoryReader(std::string bytes) : bytes_(std::move(bytes)) {}
    uint64_t Length() const override { return bytes_.size(); }
    int64_t ReadAt(uint64_t offset, uint8_t* buffer, size_t size) override {
        if (offset >= bytes_.size()) {
            return 0;
        }
        const size_t n = std::min<size_t>(size, bytes_.size() - offset);
        std::copy_n(bytes_.data() + offset, n, buffer);
        return int64_t(n);
    }
    bool Broken() const override { return false; }
    void Cancel() override {}
    std::string FinishedPath() override { return {}; }

private:
    std::string bytes_;
};

// Builds an MP4 box: a 4-byte big-endian size, the type, then zero padding up to size. Example:
// Box("moov", 8) is 00 00 00 08 followed by "moov", with no payload.
std::string Box(const char* type, size_t size) {
    std::string box(size, '\0');
    box[0] = char(size >> 24);
    box[1] = char(size >> 16);
    box[2] = char(size >> 8);
    box[3] = char(size);
    // type is expected to be four characters. A longer string would be inserted whole and lengthen
    // the box past size.
    box.replace(4, 4, type);
    return box;
}

TEST(MediaHeadTest, TellsWhichFilesStreamFromTheirHead) {
    test::TempDir dir;
    const std::string mp4 = test::SharedClip(ClipKind::kMp4, 1);
    const std::string flv = test::SharedClip(ClipKind::kFlv, 1);
    const std::string webm = test::SharedClip(ClipKind::kWebm, 1);
    ASSERT_FALSE(mp4.empty() || flv.empty() || webm.empty());
    const std::string faststart = dir.file("fast.mp4");
    const std::string ts = dir.file("clip.ts");
    // A copy with +faststart moves the index ahead of the media data. A copy to MPEG-TS has no box
    // structure at all.
    ASSERT_TRUE(test::RunFfmpeg({"-i", mp4, "-c", "copy", "-movflags", "+faststart", faststart}));
    ASSERT_TRUE(test::RunFfmpeg({"-i", mp4, "-c", "copy", "-f", "mpegts", ts}));
    // A 16-byte ftyp comes first. Next is a free box in the 64-bit form: 32-bit size 1, its type,
    // an 8-byte size of 0x20, then 16 zero bytes, 32 bytes in all. moov and mdat follow, so moov
    // is found only by following the large size.
    std::string largeBox = Box("ftyp", 16);
    largeBox += std::string("\0\0\0\1free", 8) + std::string("\0\0\0\0\0\0\0\x20", 8) +
                std::string(16, '\0') + Box("moov", 8) + Box("mdat", 8);
    // One case cuts the ftyp and follows it with a box that claims 0x7F000000 bytes, far past the
    // data. Anything not found to stream from its head, including gzip bytes and a two-byte file,
    // expects kNeedsEnd.
    const struct {
        const char* name;
        std::string bytes;
        HeadVerdict verdict;
    } cases[] = {
        {"mp4 with its index at the end", ReadWholeFile(mp4), HeadVerdict::kNeedsEnd},
        {"faststart mp4", ReadWholeFile(faststart), HeadVerdict::kStreamable},
        {"flv", ReadWholeFile(flv), HeadVerdict::kStreamable},
        {"webm", ReadWholeFile(webm), HeadVerdict::kStreamable},
        {"mpeg-ts", ReadWholeFile(ts), HeadVerdict::kStreamable},
        {"64-bit box before the index", largeBox, HeadVerdict::kStreamable},
        {"box running past the end",
         Box("ftyp", 16).substr(0, 12) + std::string(4, '\0') + std::string("\x7f\0\0\0free", 8),
         HeadVerdict::kNeedsEnd},
        {"gzip", std::string("\x1f\x8b\x08\0\0\0\0\0\0\0", 10), HeadVerdict::kNeedsEnd},
        {"too short", "FL", HeadVerdict::kNeedsEnd},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryReader reader(c.bytes);
        EXPECT_EQ(ClassifyHead(reader), c.verdict);
    }
}

TEST(MediaHeadTest, AReaderThatFailsLeavesTheHeadUnread) {
    test::TempDir dir;
    // The first box claims 24 bytes but only 10 are written, so ClassifyHead blocks inside it
    // until Fail. It then reports kUnreadable rather than kNeedsEnd.
    FollowedFile file(dir.file("part"), Box("ftyp", 24) + Box("moov", 8));
    file.cells->WriteUpTo(10);  // the first box's header only
    std::thread failer([&] {
        std::this_thread::sleep_for(100ms);
        file.reader.Fail();
    });
    EXPECT_EQ(ClassifyHead(file.reader), HeadVerdict::kUnreadable);
    failer.join();
}

// A conversion read through the reader while the file "arrives" in pieces.
class FollowingConversionTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The stop flag and progress counters are shared by the process, so each test starts and
        // ends with them cleared.
        ConversionStopFlag() = 0;
        GetConvertProgressCounters().Clear();
        // The 4-second FLV clip is kept in memory for the followed file and written whole as
        // finished.flv for the reference run.
        const std::string flv = test::SharedClip(ClipKind::kFlv, 4);
        ASSERT_FALSE(flv.empty());
        bytes_ = ReadWholeFile(flv);
        WriteWholeFile(dir_.file("finished.flv"), bytes_);
    }
    void TearDown() override { ConversionStopFlag() = 0; }

    // The same AVI request serves both runs. When a reader is given, the input path is passed
    // empty, so the conversion can only read through the reader.
    static ConvertRequest ToAvi(const std::string& input, const std::string& output,
                                InputReader* reader) {
        return {.inputPath = input,
                .outputPath = output,
                .containerName = "avi",
                .audioCodecName = "mp3",
                .videoCodecName = "msmpeg4v2",
                .videoBitRateKbps = 512,
                .frameRate = 30,
                .inputReader = reader};
    }
    // Moves the written mark on in steps until `until` bytes are written. After the first step
    // it holds until the reader has waited once (bounded), so a slow start of the conversion
    // cannot find the whole file already written.
    std::thread Download(FakeCells& cells, uint64_t until) {
        return std::thread([&cells, until] {
            for (uint64_t mark = 0; mark < until;) {
                // Steps are 16 KiB, and the last one is clamped to until. Example: an until of
                // 40000 gives marks of 16384, 32768 and 40000.
                mark = std::min(until, mark + 16 * 1024);
                cells.WriteUpTo(mark);
                // 2500 rounds of 2 ms hold for at most about five seconds. Once Waits is nonzero,
                // this loop ends at once on every later step.
                for (int i = 0; i < 2500 && cells.Waits() == 0; ++i) {
                    std::this_thread::sleep_for(2ms);
                }
                std::this_thread::sleep_for(2ms);
            }
        });
    }

    test::TempDir dir_;
    std::string bytes_;
};

TEST_F(FollowingConversionTest, OutputMatchesTheConversionOfTheFinishedFile) {
    const std::string whole = dir_.file("whole.avi");
    // The reference conversion reads the finished file directly, with no reader.
    ASSERT_EQ(Convert(ToAvi(dir_.file("finished.flv"), whole, nullptr)).result, kConvertFinished);

    FollowedFile file(dir_.file("partial"), bytes_);
    std::thread download = Download(*file.cells, bytes_.size());
    const std::string followed = dir_.file("followed.avi");
    // Convert runs on this thread while the download thread moves the mark. download is joined
    // only after Convert returns, because the reads inside Convert are what that thread waits for.
    const ConvertOutcome outcome = Convert(ToAvi("", followed, &file.reader));
    download.join();
    ASSERT_EQ(outcome.result, kConvertFinished) << outcome.libraryError;
    // A nonzero Waits proves the conversion caught up with the download at least once, so the
    // comparison really covers the following path.
    EXPECT_GT(file.cells->Waits(), 0) << "the conversion never waited for the download";

    const test::MediaInfo a = test::ProbeMedia(whole);
    const test::MediaInfo b = test::ProbeMedia(followed);
    ASSERT_TRUE(a.opened && b.opened);
    // Streams and frame counts must match the direct conversion. More than 50 decoded frames rules
    // out both outputs being nearly empty.
    EXPECT_EQ(test::StreamsAndFrames(b), test::StreamsAndFrames(a));
    EXPECT_GT(b.decodedVideoFrames, 50);
}

TEST_F(FollowingConversionTest, AFailedDownloadEndsTheRunWithoutOutput) {
    FollowedFile file(dir_.file("partial"), bytes_);
    // Only half the file is ever marked as written, so the conversion stalls waiting for the rest.
    std::thread download = Download(*file.cells, bytes_.size() / 2);
    // The failer waits for the half download to end and then 100 ms more, so Fail reaches a
    // conversion that is blocked on the missing bytes.
    std::thread failer([&] {
        download.join();
        std::this_thread::sleep_for(100ms);
        file.reader.Fail();
    });
    const std::string output = dir_.file("followed.avi");
    const ConvertOutcome outcome = Convert(ToAvi("", output, &file.reader));
    failer.join();
    EXPECT_EQ(outcome.result, kConvertFailed);
    // A failed input must leave no output at all, not even a partial file.
    EXPECT_FALSE(fs::exists(output)) << "a half input left a converted file";
}

}  // namespace
}  // namespace lumio
