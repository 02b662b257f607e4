#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/files/file_naming.h"
#include "core/files/file_ops.h"
#include "download/control_record.h"
#include "job_harness.h"
#include "support/media_server.h"

namespace lumio {
namespace {

using test::JobHarness;
using test::MediaServer;
using test::RandomBytes;
using test::ReadWholeFile;
using test::WriteWholeFile;
using testing::IsEmpty;

constexpr uint64_t kCell = 4096;

// A resumable download from the media server, run after run with the same partial file.
class ResumeDownload : public testing::Test {
protected:
    DownloadRequest Request(JobHarness& harness, int connections = 1) const {
        DownloadRequest request = harness.MakeRequest(server.Url("/clip.mp4"));
        request.resumable = true;
        request.partialPath = partialPath;
        request.maxConnections = connections;
        request.maxRetries = 2;
        return request;
    }

    // A run that cannot get past byte `brokenAt`: it fails and leaves its partial file.
    void RunBrokenAt(uint64_t brokenAt) {
        auto& resource = server.Add("/clip.mp4", oldBody);
        resource.etag = "\"v1\"";
        resource.bodyEndsAt = brokenAt;
        JobHarness harness;
        harness.Start(Request(harness));
        ASSERT_TRUE(harness.WaitForEnd());
        ASSERT_THAT(harness.events.FailedCodes(), testing::SizeIs(1));
        ASSERT_TRUE(FileExists(recordPath));
    }

    // Runs to the end; returns the body bytes the server sent for it.
    uint64_t RunToEnd(JobHarness& harness, int connections = 1) {
        const uint64_t before = server.BodyBytesSent();
        lastJob = harness.Start(Request(harness, connections));
        EXPECT_TRUE(harness.WaitForEnd());
        EXPECT_THAT(harness.events.FailedCodes(), IsEmpty());
        return server.BodyBytesSent() - before;
    }

    test::TempDir partials;
    const std::string partialPath = partials.file("partial/task-12.part");
    const std::string recordPath = partialPath + ".ctl";
    const std::string oldBody = RandomBytes(2 * 1024 * 1024 + 777, 5);
    const std::string newBody = RandomBytes(2 * 1024 * 1024 + 777, 6);
    MediaServer server;
    CDownloadingJob* lastJob = nullptr;
};

TEST_F(ResumeDownload, ContinuesWithOnlyTheMissingBytes) {
    const uint64_t brokenAt = 1024 * 1024 + 5000;
    RunBrokenAt(brokenAt);

    server.Add("/clip.mp4", oldBody).etag = "\"v1\"";
    JobHarness harness;
    harness.deleteEndedJobs = false;
    const uint64_t sent = RunToEnd(harness);
    ASSERT_EQ(harness.events.FinishedCalls().size(), 1u);
    EXPECT_TRUE(ReadWholeFile(harness.FinishedFile()) == oldBody) << "content differs";
    const uint64_t kept = brokenAt / kCell * kCell;  // the cell cut short is fetched again
    EXPECT_EQ(harness.events.ResumeOutcomes(), (std::vector<ResumeOutcome>{{true, kept}}));
    EXPECT_EQ(sent, oldBody.size() - kept);
    const auto requests = server.Requests();
    EXPECT_THAT(requests.back().raw, testing::HasSubstr("\nIf-Range: \"v1\"\n"));
    EXPECT_EQ(requests.back().range, "bytes=" + std::to_string(kept) + "-");
    // Progress counts the kept bytes; a finished download leaves no record.
    EXPECT_EQ(lastJob->Downloaded(), oldBody.size());
    EXPECT_FALSE(FileExists(recordPath));
}

// A file that changed on the server is fetched anew from byte 0, never spliced onto the old
// one: whether the server answers the If-Range with all of the new file or ignores it and
// sends the range of the new one under its new ETag.
TEST_F(ResumeDownload, AChangedFileStartsAgainFromByteZero) {
    for (const bool serverIgnoresIfRange : {false, true}) {
        SCOPED_TRACE(serverIgnoresIfRange ? "range despite If-Range" : "200 to If-Range");
        RunBrokenAt(1024 * 1024 + 5000);
        auto& resource = server.Add("/clip.mp4", newBody);
        resource.etag = "\"v2\"";
        resource.ignoreIfRange = serverIgnoresIfRange;
        JobHarness harness;
        RunToEnd(harness, 3);
        ASSERT_EQ(harness.events.FinishedCalls().size(), 1u);
        EXPECT_TRUE(ReadWholeFile(harness.FinishedFile()) == newBody) << "not the new version";
        EXPECT_EQ(harness.events.ResumeOutcomes(), (std::vector<ResumeOutcome>{{false, 0}}));
    }
}

// A record that cannot be trusted means a fresh start from byte 0 without If-Range.
TEST_F(ResumeDownload, AnUnusableRecordStartsOver) {
    ControlRecord other;
    other.etag = "\"v1\"";
    other.totalLength = 1000;
    other.cellSize = 4096;
    other.cells = {1};
    const std::string intact = [&] {
        ControlRecord whole = other;
        whole.totalLength = oldBody.size();
        whole.cells.assign((whole.CellCount() + 7) / 8, 0xFF);
        return EncodeControlRecord(whole);
    }();
    std::string foreign = intact;
    foreign[4] = 9;
    const std::pair<const char*, std::string> records[] = {
        {"garbage", "these are not the bytes of a record"},
        {"truncated", intact.substr(0, intact.size() / 2)},
        {"foreign version", foreign},
        {"another length", EncodeControlRecord(other)},
        {"empty", ""},
    };
    ASSERT_TRUE(CreateDirectoryTree(partials.file("partial")));
    for (const auto& [name, bytes] : records) {
        SCOPED_TRACE(name);
        WriteWholeFile(partialPath, std::string(oldBody.size(), 'x'));
        WriteWholeFile(recordPath, bytes);
        server.Add("/clip.mp4", oldBody).etag = "\"v1\"";
        JobHarness harness;
        const size_t before = server.Requests().size();
        RunToEnd(harness);
        ASSERT_EQ(harness.events.FinishedCalls().size(), 1u);
        EXPECT_TRUE(ReadWholeFile(harness.FinishedFile()) == oldBody) << "content differs";
        EXPECT_EQ(harness.events.ResumeOutcomes(), (std::vector<ResumeOutcome>{{false, 0}}));
        const auto first = server.Requests().at(before);
        EXPECT_EQ(first.range, "bytes=0-");
        EXPECT_THAT(first.raw, testing::Not(testing::HasSubstr("If-Range")));
    }
}

// A resumable download never claims a name in the temporary folder before it ends, so that
// folder may be gone (an earlier program wiped it at its exit): the finished file still
// gets there.
TEST_F(ResumeDownload, FinishesIntoATemporaryFolderThatIsGone) {
    server.Add("/clip.mp4", oldBody).etag = "\"v1\"";
    JobHarness harness;
    DownloadRequest request = Request(harness);
    request.outputPath = partials.file("wiped/temporary/clip.mp4");
    harness.Start(request);
    ASSERT_TRUE(harness.WaitForEnd());
    EXPECT_THAT(harness.events.FailedCodes(), IsEmpty());
    ASSERT_EQ(harness.events.FinishedCalls().size(), 1u);
    EXPECT_THAT(harness.FinishedFile(), testing::StartsWith(partials.file("wiped/temporary/")));
    EXPECT_TRUE(ReadWholeFile(harness.FinishedFile()) == oldBody) << "content differs";
    EXPECT_FALSE(FileExists(partialPath));
}

// A download that is not resumable asks exactly as before and leaves no record.
TEST_F(ResumeDownload, ANonResumableDownloadKeepsNoRecord) {
    server.Add("/clip.mp4", oldBody).etag = "\"v1\"";
    JobHarness harness;
    DownloadRequest request = Request(harness);
    request.resumable = false;
    harness.Start(request);
    ASSERT_TRUE(harness.WaitForEnd());
    ASSERT_EQ(harness.events.FinishedCalls().size(), 1u);
    EXPECT_FALSE(FileExists(recordPath));
    EXPECT_THAT(harness.events.ResumeOutcomes(), IsEmpty());
    EXPECT_THAT(server.Requests().front().raw, testing::Not(testing::HasSubstr("If-Range")));
}

}  // namespace
}  // namespace lumio
