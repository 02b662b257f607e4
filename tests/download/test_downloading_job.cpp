/*
 * Tests CDownloadingJob end to end through JobHarness, which starts a job, waits for it to end and
 * records what it reported. The media comes from a MediaServer, whose resources can set a rate,
 * turn ranges off, drop, stall, chunk, gzip or answer with a given status, or from a
 * ScriptedServer that writes exact bytes. For ranged resources the first connection asks
 * "bytes=0-", and later connections are added one at a time up to five, each asking from its block
 * to the end. After a break the tests expect the reconnect to start at the first cell not written
 * whole. Most tests end by checking the file byte for byte, or checking the one failure code and
 * that nothing was delivered.
 */
#include "download/downloading_job.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <random>
#include <thread>

#include "core/files/file_naming.h"
#include "core/threads/threadlib.h"
#include "fake_rate_clock.h"
#include "job_harness.h"
#include "peek/peeker_registry.h"
#include "support/media_server.h"
#include "support/scripted_server.h"

namespace lumio {
namespace {

using test::Gzip;
using test::JobHarness;
using test::MediaServer;
using test::RandomBytes;
using test::ReadWholeFile;
using test::Script;
using test::ScriptedServer;
using testing::ElementsAre;
using testing::IsEmpty;
using namespace std::chrono_literals;

constexpr size_t kMiB = 1024 * 1024;

// A port on 127.0.0.1 where nothing listens: every connect is refused.
uint16_t RefusingPort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    close(fd);
    return ntohs(address.sin_port);
}

bool WaitUntil(const std::function<bool()>& condition) {
    // The condition is polled every 10 ms, up to 1000 times, about 10 s. One last check after the
    // loop counts a condition that became true at the very end.
    for (int i = 0; i < 1000 && !condition(); ++i)
        std::this_thread::sleep_for(10ms);
    return condition();
}

// Asserts the download finished and the file the job reported holds exactly `expected`.
void ExpectDelivered(const JobHarness& harness, const std::string& expected) {
    // The download must have finished once and without failure, and the reported file must match
    // expected in size and bytes. Comparing with == inside EXPECT_TRUE reports a mismatch without
    // printing two strings of megabytes. The partial file must be gone.
    ASSERT_THAT(harness.events.FailedCodes(), IsEmpty());
    ASSERT_EQ(harness.events.FinishedCalls().size(), 1u);
    const std::string file = harness.FinishedFile();
    const std::string content = ReadWholeFile(file);
    ASSERT_EQ(content.size(), expected.size());
    EXPECT_TRUE(content == expected) << "content differs from the source";
    EXPECT_FALSE(FileExists(harness.FinalRequest().partialPath));
}

TEST(DownloadingJob, RangedDownloadAddsConnectionsOneAtATimeUpToFive) {
    MediaServer server;
    // At 1 MiB/s, 3 MiB plus 12345 bytes take over 3 s. That is long enough for connections to be
    // added one at a time until five run together.
    const std::string body = RandomBytes(3 * kMiB + 12345, 1);
    server.Add("/v/clip.mp4", body).bytesPerSecond = 1 * kMiB;
    JobHarness harness;
    harness.Start(harness.MakeRequest(server.Url("/v/clip.mp4")));
    ASSERT_TRUE(harness.WaitForEnd());
    ExpectDelivered(harness, body);
    // The temporary file has the fixed name with the body's extension, while the output is named
    // after the address's "clip.mp4".
    EXPECT_EQ(harness.FinishedFile(), harness.folder.file("RorurezaVirIduzErod.mp4"));
    EXPECT_EQ(harness.events.FinishedCalls()[0].outputPath, harness.folder.file("clip.mp4"));
    EXPECT_EQ(harness.PeakConnections(), 5);
    const auto requests = server.Requests();
    ASSERT_GE(requests.size(), 5u);
    EXPECT_EQ(requests[0].range, "bytes=0-");
    // Every later connection asks from its own block to the end.
    for (size_t i = 1; i < requests.size(); ++i)
        EXPECT_THAT(requests[i].range, testing::EndsWith("-" + std::to_string(body.size())));
    const DownloadRequest final = harness.FinalRequest();
    EXPECT_EQ(final.contentLength, int64_t(body.size()));
    EXPECT_EQ(final.rangesAccepted, 1);
}

TEST(DownloadingJob, FewerConnectionsStopTheSurplusAndTheirBlocksAreFinishedByOthers) {
    MediaServer server;
    // At 512 KiB/s, 3 MiB take about 6 s, which leaves time to lower and raise the count
    // mid-download. deleteEndedJobs is false so the job pointer stays valid after the end for the
    // final SetConnectionCount.
    const std::string body = RandomBytes(3 * kMiB, 16);
    server.Add("/clip.mp4", body).bytesPerSecond = 512 * 1024;
    JobHarness harness;
    harness.deleteEndedJobs = false;
    CDownloadingJob* job = harness.Start(harness.MakeRequest(server.Url("/clip.mp4")));
    ASSERT_TRUE(WaitUntil([&] { return job->LiveConnectionCount() == 5; }));
    EXPECT_TRUE(job->SetConnectionCount(2));
    // Lowering takes effect by the time SetConnectionCount returns, so there is no wait here.
    // Raising the count needs WaitUntil, because connections are added one by one.
    EXPECT_LE(job->LiveConnectionCount(), 2);
    EXPECT_TRUE(job->SetConnectionCount(4));  // and up again, one connection at a time
    EXPECT_TRUE(WaitUntil([&] { return job->LiveConnectionCount() == 4; }));
    ASSERT_TRUE(harness.WaitForEnd());
    ExpectDelivered(harness, body);
    EXPECT_FALSE(job->SetConnectionCount(5)) << "an ended job takes no more connections";
}

TEST(DownloadingJob, ProgressTickReportsTheSevenValuesEverySecond) {
    MediaServer server;
    // At 100 KiB/s, 600 KiB take about 6 s, giving several ticks. Record i must carry i + 1
    // elapsed seconds, and no retries, since nothing breaks.
    const std::string body = RandomBytes(600 * 1024, 2);
    server.Add("/slow.mp4", body).bytesPerSecond = 100 * 1024;
    JobHarness harness;
    harness.Start(harness.MakeRequest(server.Url("/slow.mp4")));
    ASSERT_TRUE(harness.WaitForEnd());
    ExpectDelivered(harness, body);
    const auto records = harness.events.DownloadProgressRecords();
    ASSERT_GE(records.size(), 1u);
    for (size_t i = 0; i < records.size(); ++i) {
        EXPECT_EQ(records[i].elapsedSeconds, i + 1);
        EXPECT_EQ(records[i].contentLength, int64_t(body.size()));
        EXPECT_EQ(records[i].retries, 0u);
        EXPECT_EQ(records[i].retryLimit, 5u);
        if (i > 0) {
            EXPECT_GE(records[i].downloaded, records[i - 1].downloaded);
        }
    }
    EXPECT_GT(records.back().downloaded, 0u);
    EXPECT_GT(records.back().averageSpeed, 0u);
}

TEST(DownloadingJob, ServerWithoutRangesIsReadByOneConnection) {
    MediaServer server;
    const std::string body = RandomBytes(2 * kMiB + 7, 3);
    // Without ranges, the test expects one request, one connection and rangesAccepted recorded as
    // 0.
    server.Add("/clip.mp4", body).ranges = false;
    JobHarness harness;
    harness.Start(harness.MakeRequest(server.Url("/clip.mp4")));
    ASSERT_TRUE(harness.WaitForEnd());
    ExpectDelivered(harness, body);
    EXPECT_EQ(server.Requests().size(), 1u);
    EXPECT_EQ(harness.PeakConnections(), 1);
    EXPECT_EQ(harness.FinalRequest().rangesAccepted, 0);
}

// A reconnect must never place bytes at the wrong offset, whatever the server answers.
struct DropCase {
    // Each case sets whether ranges are served, whether a ranged reply starts that many bytes
    // before the requested offset, and the body offsets where the server cuts the connection.
    const char* name;
    bool ranges;
    uint64_t rangeStartsEarlierBy;
    std::vector<uint64_t> drops;
};

class DownloadingJobDrops : public testing::TestWithParam<DropCase> {};

TEST_P(DownloadingJobDrops, ReconnectsAtTheFirstUnwrittenByteAndEndsIdentical) {
    const DropCase& c = GetParam();
    MediaServer server;
    const std::string body = RandomBytes(1 * kMiB + 999, 4);
    auto& resource = server.Add("/clip.mp4", body);
    resource.ranges = c.ranges;
    resource.rangeStartsEarlierBy = c.rangeStartsEarlierBy;
    resource.dropAtOffsets = c.drops;
    JobHarness harness;
    harness.Start(harness.MakeRequest(server.Url("/clip.mp4")));
    ASSERT_TRUE(harness.WaitForEnd());
    ExpectDelivered(harness, body);
    // Each drop costs at least one reconnect, so there are more requests than drops.
    EXPECT_GT(server.Requests().size(), c.drops.size());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DownloadingJobDrops,
    testing::Values(DropCase{"NoRangesMidBody", false, 0, {70000, 300001, 1000000}},
                    DropCase{"RangedMidBlock", true, 0, {70000, 200001, 1048576}},
                    DropCase{"RangeReplyStartsEarlier", true, 5000, {70000}}),
    [](const auto& info) { return std::string(info.param.name); });

// Each mode cuts the body once at byte 30000. With 4096-byte cells, 30000 / 4096 = 7.3, so 7 whole
// cells, 28672 bytes, were written. In both modes exactly one later request must start at 28672,
// and none may start over at 0.
TEST(DownloadingJob, BreakLosesOnlyTheCellInProgress) {
    for (const bool ranges : {false, true}) {
        SCOPED_TRACE(ranges);
        MediaServer server;
        const std::string body = RandomBytes(1 * kMiB, 19);
        auto& resource = server.Add("/clip.mp4", body);
        resource.ranges = ranges;
        resource.dropAtOffsets = {30000};
        JobHarness harness;
        harness.Start(harness.MakeRequest(server.Url("/clip.mp4")));
        ASSERT_TRUE(harness.WaitForEnd());
        ExpectDelivered(harness, body);
        // Seven whole cells (28672 bytes) had arrived: the reconnect asks from the eighth.
        const auto requests = server.Requests();
        ASSERT_GE(requests.size(), 2u);
        int resumed = 0;
        for (size_t i = 1; i < requests.size(); ++i) {
            EXPECT_NE(requests[i].range.rfind("bytes=0-", 0), 0u) << requests[i].range;
            resumed += requests[i].range.rfind("bytes=28672-", 0) == 0;
        }
        EXPECT_EQ(resumed, 1);
    }
}

// A body the job reads as it comes goes from the socket to the file without a user-space
// copy; a chunked one has to be parsed on its way and is copied. A gzip file is unpacked
// from the finished file, so it can come through the pipe and still arrives unpacked.
struct CopyPathCase {
    // Each case sets the transfer form, with or without ranges, chunked, gzipped, and whether
    // every byte should be moved without a user-space copy.
    const char* name;
    bool ranges;
    bool chunked;
    bool gzip;
    bool withoutCopy;
};

class DownloadingJobCopyPath : public testing::TestWithParam<CopyPathCase> {};

TEST_P(DownloadingJobCopyPath, ZeroCopyOnlyWhereTheBodyNeedsNoParsing) {
    const CopyPathCase& c = GetParam();
    MediaServer server;
    const std::string body = RandomBytes(1 * kMiB + 999, 23);
    // A gzip case serves the packed bytes, but the delivered file must equal the unpacked body.
    const std::string sent = c.gzip ? Gzip(body) : body;
    auto& resource = server.Add("/clip.mp4", sent);
    resource.ranges = c.ranges;
    resource.chunked = c.chunked;
    JobHarness harness;
    harness.deleteEndedJobs = false;
    CDownloadingJob* job = harness.Start(harness.MakeRequest(server.Url("/clip.mp4")));
    ASSERT_TRUE(harness.WaitForEnd());
    ExpectDelivered(harness, body);
    // Downloaded counts bytes as they came over the wire, so a gzip case counts its packed size.
    // DownloadedWithoutCopy must be all of them or none.
    EXPECT_EQ(job->Downloaded(), sent.size());
    EXPECT_EQ(job->DownloadedWithoutCopy(), c.withoutCopy ? sent.size() : 0u);
}

INSTANTIATE_TEST_SUITE_P(Bodies, DownloadingJobCopyPath,
                         testing::Values(CopyPathCase{"Ranged", true, false, false, true},
                                         CopyPathCase{"WholeFileWithoutRanges", false, false, false,
                                                      true},
                                         CopyPathCase{"RangedGzip", true, false, true, true},
                                         CopyPathCase{"Chunked", false, true, false, false},
                                         CopyPathCase{"ChunkedGzip", false, true, true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DownloadingJob, BreakInsideABlockMovedWithoutCopyLosesOnlyTheCellInProgress) {
    MediaServer server;
    const std::string body = RandomBytes(2 * kMiB, 29);
    // Inside the sixth block, 1,328 bytes into its eighth cell.
    constexpr uint64_t kDrop = 5 * 65536 + 7 * 4096 + 1328;
    server.Add("/clip.mp4", body).dropAtOffsets = {kDrop};
    JobHarness harness;
    harness.deleteEndedJobs = false;
    CDownloadingJob* job = harness.Start(harness.MakeRequest(server.Url("/clip.mp4")));
    ASSERT_TRUE(harness.WaitForEnd());
    ExpectDelivered(harness, body);
    int resumed = 0;
    for (const auto& request : server.Requests()) {
        resumed += request.range.rfind("bytes=" + std::to_string(kDrop - 1328) + "-", 0) == 0;
    }
    EXPECT_EQ(resumed, 1);
    // Every whole cell counted once; only the cell in progress reached the file twice.
    EXPECT_EQ(job->Downloaded(), body.size());
    // The 1328 bytes of the interrupted cell were moved to the file once before the break and
    // again after it, so only the without-copy count is above the body size.
    EXPECT_EQ(job->DownloadedWithoutCopy(), body.size() + 1328);
}

// A server that can never deliver the rest gets a bounded number of attempts, with the
// retry wait after each, and the download fails as for a server that keeps refusing.
struct EndlessBreakCase {
    // bodyEndsAt is the offset where every response stops sending. Zero means headers without any
    // body bytes.
    const char* name;
    bool ranges;
    uint64_t bodyEndsAt;
};

class DownloadingJobEndlessBreaks : public testing::TestWithParam<EndlessBreakCase> {};

TEST_P(DownloadingJobEndlessBreaks, FailWithCodeTwoAfterTheRetriesRunOut) {
    const EndlessBreakCase& c = GetParam();
    MediaServer server;
    auto& resource = server.Add("/clip.mp4", RandomBytes(1 * kMiB, 20));
    resource.ranges = c.ranges;
    resource.bodyEndsAt = c.bodyEndsAt;
    JobHarness harness;
    DownloadRequest request = harness.MakeRequest(server.Url("/clip.mp4"));
    request.retryWaitMs = 50;
    // The start time measures the retry waits. Five 50 ms waits are the least the retries must
    // have taken.
    const auto started = std::chrono::steady_clock::now();
    harness.Start(request);
    ASSERT_TRUE(harness.WaitForEnd(30s));
    EXPECT_THAT(harness.events.FailedCodes(), ElementsAre(kDownloadErrorHostRejected));
    EXPECT_THAT(harness.events.FinishedCalls(), IsEmpty());
    // Each connection: its first request, then at most six attempts without a new byte.
    const size_t connections = c.ranges ? 5 : 1;
    EXPECT_LE(server.Requests().size(), connections * 8);
    // The five attempts a connection may still make are each preceded by the wait.
    EXPECT_GE(std::chrono::steady_clock::now() - started, 5 * 50ms);
}

INSTANTIATE_TEST_SUITE_P(Cases, DownloadingJobEndlessBreaks,
                         testing::Values(EndlessBreakCase{"NoRangesHalfway", false, 512 * 1024},
                                         EndlessBreakCase{"RangedHalfway", true, 512 * 1024 + 100},
                                         EndlessBreakCase{"HeadersWithoutBody", true, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// Answers a ranged request from `body` like a real server, except that a first reply (from byte
// 0) or, when `alwaysFirstPart`, every reply holds only the first `held` bytes while its
// Content-Range still names the whole file's length.
ScriptedServer::Responder ShortRangeServer(const std::string& body, size_t held,
                                           bool alwaysFirstPart) {
    // The start offset is read after "Range: bytes=", which is 13 characters, and is 0 when there
    // is no Range header. A short reply keeps the real total in Content-Range. With held 1 MiB of
    // a 3 MiB body it reads "bytes 0-1048575/3145728", with a Content-Length of 1048576, and then
    // the connection is closed.
    return [=](const std::string& request, int) {
        const size_t at = request.find("Range: bytes=");
        uint64_t from = at == std::string::npos ? 0 : std::stoull(request.substr(at + 13));
        uint64_t to = body.size();
        if (from == 0 || alwaysFirstPart) {
            from = 0;
            to = held;
        }
        return Script()
            .Write(
                "HTTP/1.1 206 Partial Content\r\nContent-Type: video/mp4\r\n"
                "Content-Range: bytes " +
                std::to_string(from) + "-" + std::to_string(to - 1) + "/" +
                std::to_string(body.size()) + "\r\nContent-Length: " + std::to_string(to - from) +
                "\r\n\r\n")
            .Write(body.substr(from, to - from))
            .Close();
    };
}

// Only the first reply is short. The job must keep its 1 MiB and fetch the rest by ranges beyond
// it, ending with the whole 3 MiB.
TEST(DownloadingJob, ShortFirstRangeReplyIsUsedForWhatItHoldsAndTheRestIsFetched) {
    const std::string body = RandomBytes(3 * kMiB, 22);
    ScriptedServer server(ShortRangeServer(body, 1 * kMiB, false));
    JobHarness harness;
    harness.Start(harness.MakeRequest(server.Url("/clip.mp4")));
    ASSERT_TRUE(harness.WaitForEnd());
    ExpectDelivered(harness, body);
    EXPECT_EQ(harness.FinalRequest().contentLength, int64_t(body.size()));
}

// Every reply holds only the first 1 MiB, whatever range was asked. The rest never arrives, so the
// download must fail with the host-rejected code rather than finish a short file.
TEST(DownloadingJob, ServerThatOnlyEverSendsTheFirstPartFailsInsteadOfAShortFile) {
    const std::string body = RandomBytes(3 * kMiB, 23);
    ScriptedServer server(ShortRangeServer(body, 1 * kMiB, true));
    JobHarness harness;
    harness.Start(harness.MakeRequest(server.Url("/clip.mp4")));
    ASSERT_TRUE(harness.WaitForEnd());
    EXPECT_THAT(harness.events.FailedCodes(), ElementsAre(kDownloadErrorHostRejected));
    EXPECT_THAT(harness.events.FinishedCalls(), IsEmpty());
}

TEST(DownloadingJob, StalledResponseTimesOutAndResumesElsewhere) {
    MediaServer server;
    const std::string body = RandomBytes(400 * 1024, 14);
    // The response falls silent at byte 100000. A read timeout of 1 ends that connection soon, and
    // the rest is fetched by another request.
    server.Add("/clip.mp4", body).stallAtOffsets = {100000};
    JobHarness harness;
    DownloadRequest request = harness.MakeRequest(server.Url("/clip.mp4"));
    request.readTimeout = 1;
    harness.Start(request);
    ASSERT_TRUE(harness.WaitForEnd());
    ExpectDelivered(harness, body);
}

TEST(DownloadingJob, ChunkedBodyIsWrittenInOrderAndRecordsTheMarker) {
    MediaServer server;
    const std::string body = RandomBytes(500 * 1024 + 3, 5);
    server.Add("/chunked.mp4", body).chunked = true;
    JobHarness harness;
    harness.Start(harness.MakeRequest(server.Url("/chunked.mp4")));
    ASSERT_TRUE(harness.WaitForEnd());
    ExpectDelivered(harness, body);
    // A chunked body has no length, so kChunkedContentLength is recorded in its place, and
    // notChunked stays 0.
    EXPECT_EQ(harness.FinalRequest().contentLength, kChunkedContentLength);
    EXPECT_EQ(harness.FinalRequest().notChunked, 0);
}

// A chunk is read in the pieces the limit grants (on a clock that moves only while the
// connection waits for its share), and the body still arrives whole.
TEST(DownloadingJob, LimitedChunkedBodyTakesItsBytesAtTheLimit) {
    MediaServer server;
    const std::string body = RandomBytes(2 * kMiB, 7);
    server.Add("/chunked.mp4", body).chunked = true;
    auto clock = std::make_shared<test::FakeRateClock>();
    auto limiter = std::make_shared<RateLimiter>(clock);
    // 2 MiB at 0.2 MiB/s is 10 s of fake time. The clock moves only while a connection waits for
    // its share, so the elapsed seconds measure the limit alone, to within half a second.
    constexpr double kRate = 0.2 * kMiB;  // 10 s for the body
    limiter->SetRate(uint64_t(kRate));
    JobHarness harness;
    DownloadRequest request = harness.MakeRequest(server.Url("/chunked.mp4"));
    request.rateLimiter = limiter;
    harness.Start(request);
    ASSERT_TRUE(harness.WaitForEnd());
    ExpectDelivered(harness, body);
    EXPECT_NEAR(clock->Seconds(), 10.0, 0.5);
}

TEST(DownloadingJob, ChunkedBodyBrokenBeforeItsEndFailsAndKeepsThePart) {
    MediaServer server;
    const std::string body = RandomBytes(300 * 1024, 6);
    auto& resource = server.Add("/chunked.mp4", body);
    resource.chunked = true;
    // The server closes before the final zero-length chunk. The download fails, yet the partial
    // file already holds all 300 KiB.
    resource.breakChunkedBeforeEnd = true;
    JobHarness harness;
    harness.Start(harness.MakeRequest(server.Url("/chunked.mp4")));
    ASSERT_TRUE(harness.WaitForEnd());
    EXPECT_THAT(harness.events.FailedCodes(), ElementsAre(kDownloadErrorConnectionSetup));
    EXPECT_THAT(harness.events.FinishedCalls(), IsEmpty());
    EXPECT_EQ(ReadWholeFile(harness.FinalRequest().partialPath), body);
}

TEST(DownloadingJob, GarbledChunkSizeLineFailsLikeABrokenBody) {
    // "!x" is not a hex chunk size, so parsing stops after the first chunk, "abc". This is
    // reported with the same code as a broken body.
    ScriptedServer server(Script()
                              .Write("HTTP/1.1 200 OK\r\nContent-Type: video/mp4\r\n"
                                     "Transfer-Encoding: chunked\r\n\r\n")
                              .Write("3\r\nabc\r\n!x\r\nmore\r\n0\r\n\r\n")
                              .Close());
    JobHarness harness;
    harness.Start(harness.MakeRequest(server.Url("/chunked.mp4")));
    ASSERT_TRUE(harness.WaitForEnd());
    EXPECT_THAT(harness.events.FailedCodes(), ElementsAre(kDownloadErrorConnectionSetup));
    EXPECT_THAT(harness.events.FinishedCalls(), IsEmpty());
}

TEST(DownloadingJob, ChunkTooLargeToBufferFailsInsteadOfExhaustingMemory) {
    MediaServer server;
    // The whole 17 MiB is sent as a single chunk. The job is expected to refuse it rather than
    // buffer it.
    auto& resource = server.Add("/chunked.mp4", std::string(17 * kMiB, 'c'));
    resource.chunked = true;
    resource.chunkSize = 17 * kMiB;
    JobHarness harness;
    harness.Start(harness.MakeRequest(server.Url("/chunked.mp4")));
    ASSERT_TRUE(harness.WaitForEnd());
    EXPECT_THAT(harness.events.FailedCodes(), ElementsAre(kDownloadErrorConnectionSetup));
    EXPECT_THAT(harness.events.FinishedCalls(), IsEmpty());
}

TEST(DownloadingJob, GzipCompressedFileArrivesDecompressed) {
    MediaServer server;
    const std::string body = std::string(200 * 1024, 'a') + RandomBytes(100 * 1024, 7);
    // The packed body is served as FLV. The finished file must be the unpacked bytes, with the
    // ".flv" extension in its temporary name.
    server.Add("/packed.flv", Gzip(body)).contentType = "video/x-flv";
    JobHarness harness;
    harness.Start(harness.MakeRequest(server.Url("/packed.flv"), "packed.flv"));
    ASSERT_TRUE(harness.WaitForEnd());
    ExpectDelivered(harness, body);
    EXPECT_EQ(harness.FinishedFile(), harness.folder.file("RorurezaVirIduzErod.flv"));
}

TEST(DownloadingJob, GzipBombIsStoppedAtAHundredTimesItsSizeAndFailsWithTheFileWriteCode) {
    MediaServer server;
    // 64 MiB of zeros pack small enough that a hundred times the packed size is still under 64
    // MiB. The assertion makes sure the hundredfold cap is reached before the data ends, so the
    // unpacking must stop there.
    const std::string packed = Gzip(std::string(64 * kMiB, '\0'));
    ASSERT_LT(packed.size() * 100, 64 * kMiB);
    server.Add("/packed.flv", packed).contentType = "video/x-flv";
    JobHarness harness;
    harness.Start(harness.MakeRequest(server.Url("/packed.flv"), "packed.flv"));
    ASSERT_TRUE(harness.WaitForEnd());
    EXPECT_THAT(harness.events.FailedCodes(), ElementsAre(kDownloadErrorFileWrite));
    EXPECT_THAT(harness.events.FinishedCalls(), IsEmpty());
    // No finished file may exist, while the downloaded partial file stays.
    EXPECT_FALSE(FileExists(harness.folder.file("RorurezaVirIduzErod.flv")));
    EXPECT_TRUE(FileExists(harness.FinalRequest().partialPath));
}

struct StatusCase {
    // location is turned into a full server address when it starts with '/', and is used as given
    // when it has a scheme.
    const char* name;
    int status;
    const char* location;  // relative to the server unless it has a scheme
    int code;
};

class DownloadingJobFirstResponse : public testing::TestWithParam<StatusCase> {};

TEST_P(DownloadingJobFirstResponse, FailsWithTheCodeOfTheStatus) {
    const StatusCase& c = GetParam();
    MediaServer server;
    auto& resource = server.Add("/clip.mp4", "data");
    resource.status = c.status;
    std::string location = c.location;
    if (!location.empty() && location[0] == '/')
        location = server.Url(location);
    resource.location = location;
    // "/loop" redirects to "/clip.mp4". In the RedirectLoop case "/clip.mp4" redirects back to
    // "/loop", forming a cycle the job must give up on.
    auto& loop = server.Add("/loop", "");
    loop.status = 302;
    loop.location = server.Url("/clip.mp4");
    JobHarness harness;
    harness.Start(harness.MakeRequest(server.Url("/clip.mp4")));
    ASSERT_TRUE(harness.WaitForEnd());
    EXPECT_THAT(harness.events.FailedCodes(), ElementsAre(c.code));
    EXPECT_THAT(harness.events.FinishedCalls(), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DownloadingJobFirstResponse,
    testing::Values(StatusCase{"NotFound", 404, "", kDownloadErrorUrlNotAvailable},
                    StatusCase{"ServerError", 500, "", kDownloadErrorUrlNotAvailable},
                    StatusCase{"Unauthorized", 401, "", kDownloadErrorUnauthorized},
                    StatusCase{"ProxyAuth", 407, "", kDownloadErrorProxyAuth},
                    StatusCase{"RedirectToFtp", 302, "ftp://127.0.0.1/x.mp4",
                               kDownloadErrorConnectionSetup},
                    StatusCase{"RedirectLoop", 302, "/loop", kDownloadErrorConnectionSetup}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DownloadingJob, AddressThatCannotBeFetchedFailsWithCodeZero) {
    // An unsupported scheme, an empty address, a port above 65535 and a host with a space each
    // fail with kDownloadErrorConnectionSetup, the zero code of the test name.
    for (const char* url : {"ftp://127.0.0.1/x.mp4", "", "mms://127.0.0.1/x.mp4",
                            "http://127.0.0.1:99999/x.mp4", "http://bad host/x.mp4"}) {
        SCOPED_TRACE(url);
        JobHarness harness;
        harness.Start(harness.MakeRequest(url));
        ASSERT_TRUE(harness.WaitForEnd());
        EXPECT_THAT(harness.events.FailedCodes(), ElementsAre(kDownloadErrorConnectionSetup));
        EXPECT_THAT(harness.events.FinishedCalls(), IsEmpty());
    }
}

TEST(DownloadingJob, RedirectIsFollowedAndNamesTheOutputWithoutVideoExtension) {
    MediaServer server;
    const std::string body = RandomBytes(100 * 1024, 8);
    auto& hop = server.Add("/watch", "");
    hop.status = 302;
    hop.location = server.Url("/media/movie.flv?sig=1");
    server.Add("/media/movie.flv", body).contentType = "video/x-flv";
    JobHarness harness;
    harness.Start(harness.MakeRequest(server.Url("/watch"), "watch"));
    ASSERT_TRUE(harness.WaitForEnd());
    ExpectDelivered(harness, body);
    // The final request keeps the address the redirect led to, and the output is renamed after
    // that address's "movie.flv".
    EXPECT_EQ(harness.FinalRequest().url, server.Url("/media/movie.flv?sig=1"));
    EXPECT_EQ(harness.FinalRequest().outputPath, harness.folder.file("movie.flv"));
}

// A Location is read against the address it answers, its scheme in any case.
TEST(DownloadingJob, RelativeAndUpperCaseRedirectsAreFollowed) {
    MediaServer server;
    const std::string body = RandomBytes(64 * 1024, 9);
    server.Add("/media/clip.mp4", body);
    const std::string authority = "127.0.0.1:" + std::to_string(server.port());
    // These are an absolute path, a bare name and a name with dot segments, each resolved against
    // "/media/start", a scheme-relative address and an upper-case scheme. All of them must lead to
    // "/media/clip.mp4".
    for (const std::string& location :
         {std::string("/media/clip.mp4"), std::string("clip.mp4"), std::string("./x/../clip.mp4"),
          "//" + authority + "/media/clip.mp4", "HTTP://" + authority + "/media/clip.mp4"}) {
        SCOPED_TRACE(location);
        auto& hop = server.Add("/media/start", "");
        hop.status = 302;
        hop.location = location;
        JobHarness harness;
        harness.Start(harness.MakeRequest(server.Url("/media/start")));
        ASSERT_TRUE(harness.WaitForEnd());
        ExpectDelivered(harness, body);
        EXPECT_EQ(harness.FinalRequest().url, server.Url("/media/clip.mp4"));
    }
}

// A location is parsed as a whole: an address inside its query is never fetched.
TEST(DownloadingJob, AnAddressInsideALocationIsNotFollowed) {
    MediaServer server;
    server.Add("/media/clip.mp4", "data");
    auto& hop = server.Add("/start", "");
    hop.status = 302;
    // "https:/x?" with the server address appended is one malformed location. The server address
    // inside its query must never be requested, so every request seen must be for "/start".
    hop.location = "https:/x?" + server.Url("/media/clip.mp4");
    JobHarness harness;
    harness.Start(harness.MakeRequest(server.Url("/start")));
    ASSERT_TRUE(harness.WaitForEnd());
    EXPECT_THAT(harness.events.FailedCodes(), ElementsAre(kDownloadErrorConnectionSetup));
    for (const auto& request : server.Requests()) {
        EXPECT_EQ(request.path, "/start");
    }
}

TEST(DownloadingJob, AddressNamingAPageIsStillDownloadedAsItIs) {
    MediaServer server;
    // A text/html body at a plain address is downloaded byte for byte, like any other file.
    const std::string body = "<html><body>" + RandomBytes(90000, 13) + "</body></html>";
    server.Add("/page.html", body).contentType = "text/html";
    JobHarness harness;
    harness.Start(harness.MakeRequest(server.Url("/page.html"), "page.html"));
    ASSERT_TRUE(harness.WaitForEnd());
    ExpectDelivered(harness, body);
}

TEST(DownloadingJob, StopReachesTheAnalysisOfAPageAddress) {
    MediaServer server;
    // The media response and the analyser's page fetch both fall silent after their headers.
    server.Add("/page.html", RandomBytes(90000, 15)).stallAtOffsets = {0, 0};
    JobHarness harness;
    CDownloadingJob* job =
        harness.Start(harness.MakeRequest(server.Url("/page.html"), "page.html"));
    ASSERT_TRUE(WaitUntil([&] { return server.Requests().size() >= 2; }));
    // What STOP does: cancel the running analyses, then stop the job.
    PeekerRegistry::Instance().CancelAll();
    job->Stop();
    // Both must unblock within 10 s, and a stop reports neither a failure nor a finish.
    ASSERT_TRUE(harness.WaitForEnd(10s));
    EXPECT_THAT(harness.events.FailedCodes(), IsEmpty());
    EXPECT_THAT(harness.events.FinishedCalls(), IsEmpty());
}

TEST(DownloadingJob, RefusedConnectionFailsWithCodeTwoAfterTheSixthAttempt) {
    JobHarness harness;
    DownloadRequest request =
        harness.MakeRequest("http://127.0.0.1:" + std::to_string(RefusingPort()) + "/x.mp4");
    // With a 250 ms wait, six refused attempts lie at least five waits, 1.25 s, apart from the
    // first. The last progress record may show between three and six retries against a limit of 5.
    request.retryWaitMs = 250;
    const auto started = std::chrono::steady_clock::now();
    harness.Start(request);
    ASSERT_TRUE(harness.WaitForEnd());
    EXPECT_THAT(harness.events.FailedCodes(), ElementsAre(kDownloadErrorHostRejected));
    // Five waits lie between the six attempts.
    EXPECT_GE(std::chrono::steady_clock::now() - started, 5 * 250ms);
    const auto records = harness.events.DownloadProgressRecords();
    ASSERT_FALSE(records.empty());
    EXPECT_GE(records.back().retries, 3u);
    EXPECT_LE(records.back().retries, 6u);
    EXPECT_EQ(records.back().retryLimit, 5u);
}

TEST(DownloadingJob, UnknownStatusIsRetriedThenFailsWithCodeZero) {
    MediaServer server;
    // Status 999 is not understood. It is retried until six requests were made, then fails with
    // the zero code.
    server.Add("/clip.mp4", "x").status = 999;
    JobHarness harness;
    harness.Start(harness.MakeRequest(server.Url("/clip.mp4")));
    ASSERT_TRUE(harness.WaitForEnd());
    EXPECT_THAT(harness.events.FailedCodes(), ElementsAre(kDownloadErrorConnectionSetup));
    EXPECT_EQ(server.Requests().size(), 6u);
}

struct NameCase {
    // Each case sets the requested output name, the server's content type and file name, and the
    // output name expected after the job adds an extension.
    const char* name;
    const char* outputName;
    const char* contentType;
    const char* fileName;
    const char* expected;
};

class DownloadingJobNameHint : public testing::TestWithParam<NameCase> {};

TEST_P(DownloadingJobNameHint, AppendsTheExtensionOnlyWhenMissing) {
    const NameCase& c = GetParam();
    MediaServer server;
    const std::string body = RandomBytes(70000, 9);
    auto& resource = server.Add("/media", body);
    resource.contentType = c.contentType;
    resource.fileName = c.fileName;
    JobHarness harness;
    harness.Start(harness.MakeRequest(server.Url("/media"), c.outputName));
    ASSERT_TRUE(harness.WaitForEnd());
    ExpectDelivered(harness, body);
    EXPECT_EQ(harness.FinalRequest().outputPath, harness.folder.file(c.expected));
    // Whatever the output's name, the temporary file must sit directly in the harness folder.
    EXPECT_EQ(std::filesystem::path(harness.FinishedFile()).parent_path(), harness.folder.path());
}

// An extension that differs from the content type's is kept, and the type's extension is appended
// after it. With no extension known from the type, the server's file name gives one. The hostile
// name's separators and dot segments must leave the output as "title._x" in the same folder.
INSTANTIATE_TEST_SUITE_P(
    Cases, DownloadingJobNameHint,
    testing::Values(NameCase{"AlreadyThere", "clip.mp4", "video/mp4", "", "clip.mp4"},
                    NameCase{"OtherCase", "CLIP.MP4", "video/mp4", "", "CLIP.MP4"},
                    NameCase{"Missing", "title", "video/mp4", "", "title.mp4"},
                    NameCase{"Different", "clip.flv", "video/mp4", "", "clip.flv.mp4"},
                    NameCase{"FromFileName", "title", "text/plain", "movie.webm", "title.webm"},
                    NameCase{"HostileFileName", "title", "text/plain", "a.b/../../x", "title._x"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DownloadingJob, StopDuringTransferEndsWithoutReportAndKeepsThePart) {
    MediaServer server;
    server.Add("/clip.mp4", RandomBytes(4 * kMiB, 10)).bytesPerSecond = 256 * 1024;
    JobHarness harness;
    CDownloadingJob* job = harness.Start(harness.MakeRequest(server.Url("/clip.mp4")));
    // The loop waits for at least 100 KiB, for at most 5 s. Stop must return true, end the job
    // without a report and leave the partial file.
    for (int i = 0; i < 500 && job->Downloaded() < 100 * 1024; ++i)
        std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(job->Stop());
    ASSERT_TRUE(harness.WaitForEnd(10s));
    EXPECT_THAT(harness.events.FailedCodes(), IsEmpty());
    EXPECT_THAT(harness.events.FinishedCalls(), IsEmpty());
    EXPECT_TRUE(FileExists(harness.FinalRequest().partialPath));
}

TEST(DownloadingJob, PartialFileThatCannotBeCreatedFailsInsteadOfLosingData) {
    MediaServer server;
    server.Add("/clip.mp4", RandomBytes(100000, 11));
    JobHarness harness;
    // A plain file named "blocker" stands where the output's folder should be, so the partial file
    // cannot be created. The job fails with the file-write code instead of downloading into
    // nothing.
    test::WriteWholeFile(harness.folder.file("blocker"), "a file where a folder should be");
    DownloadRequest request = harness.MakeRequest(server.Url("/clip.mp4"));
    request.outputPath = harness.folder.file("blocker/clip.mp4");
    harness.Start(request);
    ASSERT_TRUE(harness.WaitForEnd());
    EXPECT_THAT(harness.events.FailedCodes(), ElementsAre(kDownloadErrorFileWrite));
}

// A file-size limit stands in for a full disk: the partial file cannot be sized to a length
// beyond it (ranged), and writes beyond it fail (chunked: no size is known in advance).
class DownloadingJobFullDisk : public testing::TestWithParam<bool> {};

TEST_P(DownloadingJobFullDisk, EndsTheDownloadWithTheFileWriteCodeAndKeepsThePart) {
    const bool chunked = GetParam();
    MediaServer server;
    server.Add("/clip.mp4", RandomBytes(1 * kMiB, 18)).chunked = chunked;
    JobHarness harness;
    harness.deleteEndedJobs = false;
    // A file-size limit stands in for a full disk: writes beyond 256 KiB fail.
    signal(SIGXFSZ, SIG_IGN);
    rlimit previous{};
    getrlimit(RLIMIT_FSIZE, &previous);
    rlimit limited = previous;
    limited.rlim_cur = 256 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    CDownloadingJob* job = harness.Start(harness.MakeRequest(server.Url("/clip.mp4")));
    const bool ended = harness.WaitForEnd();
    // The old limit is restored before any assertion, so a failure here cannot leave the limit in
    // place for later tests.
    setrlimit(RLIMIT_FSIZE, &previous);
    ASSERT_TRUE(ended);
    EXPECT_THAT(harness.events.FailedCodes(), ElementsAre(kDownloadErrorFileWrite));
    EXPECT_THAT(harness.events.FinishedCalls(), IsEmpty());
    EXPECT_TRUE(FileExists(harness.FinalRequest().partialPath));
    // Only bytes that reached the file count as downloaded.
    EXPECT_LE(job->Downloaded(), 256u * 1024);
}

INSTANTIATE_TEST_SUITE_P(Bodies, DownloadingJobFullDisk, testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Chunked" : "Ranged"; });

TEST(DownloadingJob, LengthBeyondTheFreeSpaceFailsAtOnceWithTheFileWriteCode) {
    JobHarness harness;
    struct statvfs space {};
    ASSERT_EQ(statvfs(harness.folder.path().c_str(), &space), 0);
    // Free space is f_bavail blocks times f_frsize bytes. Both announced lengths, twice that plus
    // 1 GiB and 2^50, exceed it.
    const uint64_t free = uint64_t(space.f_bavail) * space.f_frsize;
    for (const uint64_t length : {2 * free + (uint64_t(1) << 30), uint64_t(1) << 50}) {
        SCOPED_TRACE(length);
        // The script sends 100000 bytes, then holds the connection open. The job must fail on the
        // announced length alone, after one request.
        ScriptedServer server(
            Script()
                .Write("HTTP/1.1 206 Partial Content\r\nContent-Type: video/mp4\r\n"
                       "Content-Range: bytes 0-" +
                       std::to_string(length - 1) + "/" + std::to_string(length) +
                       "\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n")
                .Write(RandomBytes(100000, 21))
                .Hold());
        harness.Start(harness.MakeRequest(server.Url("/huge.mp4")));
        ASSERT_TRUE(harness.WaitForEnd(20s));
        // The harness is shared across iterations, so only the latest failure code is checked.
        EXPECT_EQ(harness.events.FailedCodes().back(), kDownloadErrorFileWrite);
        EXPECT_EQ(server.Requests().size(), 1u);
    }
    EXPECT_THAT(harness.events.FinishedCalls(), IsEmpty());
}

TEST(DownloadingJob, FirstConnectionThatCannotBeCreatedReportsAndEndsTheJob) {
    JobHarness harness;
    // With ThreadLib uninitialized no thread can be created, so Start returns false. The job is
    // expected to report the failure and end itself. ThreadLib is initialized again before the
    // checks.
    ThreadLib::Uninitialize();  // no thread can be created now
    CDownloadingJob* job = new CDownloadingJob(
        std::make_unique<DownloadRequest>(harness.MakeRequest("http://127.0.0.1:9/x.mp4")),
        &harness.events, &harness);
    EXPECT_FALSE(job->Start());
    ThreadLib::Initialize();
    EXPECT_EQ(harness.JobsFinished(), 1);
    EXPECT_THAT(harness.events.FailedCodes(), ElementsAre(kDownloadErrorConnectionSetup));
}

TEST(DownloadingJob, ConnectionCountChurnThroughDropsKeepsEveryFileIdentical) {
    MediaServer server(77);
    const std::string body = RandomBytes(2 * kMiB + 999, 17);
    auto& resource = server.Add("/clip.mp4", body);
    // The seeded server drops a fifth of its responses while serving 2 MiB/s.
    resource.dropChance = 0.2;
    resource.bytesPerSecond = 2 * kMiB;
    JobHarness harness;
    harness.deleteEndedJobs = false;
    std::mt19937 random(5);
    for (int i = 0; i < 10; ++i) {
        SCOPED_TRACE(i);
        CDownloadingJob* job = harness.Start(
            harness.MakeRequest(server.Url("/clip.mp4"), "churn" + std::to_string(i) + ".mp4"));
        // The count is set to 1 to 5 every 20 to 99 ms until SetConnectionCount returns false,
        // meaning the job has ended. The file must still be identical.
        while (job->SetConnectionCount(1 + int(random() % 5)))
            std::this_thread::sleep_for(std::chrono::milliseconds(20 + random() % 80));
        ASSERT_TRUE(harness.WaitForEnd());
        ASSERT_THAT(harness.events.FailedCodes(), IsEmpty());
        // The harness is reused, so finished calls build up to one per download so far.
        ASSERT_EQ(harness.events.FinishedCalls().size(), size_t(i + 1));
        ASSERT_TRUE(ReadWholeFile(harness.FinishedFile()) == body);
    }
}

TEST(DownloadingJob, SoakOfDownloadsThroughRandomDropsAllIdentical) {
    MediaServer server(2024);
    const std::string body = RandomBytes(1 * kMiB + 4321, 12);
    auto& ranged = server.Add("/ranged.mp4", body);
    ranged.dropChance = 0.3;
    auto& plain = server.Add("/plain.mp4", body);
    plain.dropChance = 0.3;
    plain.ranges = false;
    JobHarness harness;
    for (int i = 0; i < 100; ++i) {
        SCOPED_TRACE(i);
        // Every fourth run, i % 4 == 0, uses the resource without ranges: 25 plain downloads and
        // 75 ranged, each against a 30% drop chance.
        const bool useRanges = i % 4 != 0;
        harness.Start(harness.MakeRequest(server.Url(useRanges ? "/ranged.mp4" : "/plain.mp4"),
                                          "soak" + std::to_string(i) + ".mp4"));
        ASSERT_TRUE(harness.WaitForEnd());
        ASSERT_THAT(harness.events.FailedCodes(), IsEmpty());
        ASSERT_EQ(harness.events.FinishedCalls().size(), size_t(i + 1));
        const std::string file = harness.FinishedFile();
        ASSERT_TRUE(ReadWholeFile(file) == body);
        std::filesystem::remove(file);
    }
}

}  // namespace
}  // namespace lumio
