/*
 * Checks that a download paused through CDownloadService keeps a partial file and a control record
 * with an ETag, and that a fresh service given the same request continues from those bytes. A stop
 * (Cancel) must delete both files. A file changed on the server must be downloaded again from the
 * start. Each test runs its own service against a local nginx that serves one random body, which
 * the fixture writes in SetUp.
 */
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <memory>

#include "core/files/file_naming.h"
#include "core/threads/threadlib.h"
#include "download/control_record.h"
#include "download/download_request.h"
#include "download/download_service.h"
#include "job_harness.h"
#include "support/nginx_fixture.h"
#include "support/recording_events.h"

namespace lumio {
namespace {

using namespace std::chrono_literals;
using test::NginxServer;
using test::RandomBytes;
using test::ReadWholeFile;
using test::RecordingEvents;
using test::TempDir;
using testing::IsEmpty;

constexpr size_t kMiB = 1024 * 1024;

// Pause, continue and STOP through the download service, against nginx and its own ETag.
class ResumeService : public testing::Test {
protected:
    void SetUp() override {
        ThreadLib::Initialize();
        test::WriteWholeFile(media.file("clip.mp4"), body);
        // The rate given here slows the /slow/ path that StartThenEnd uses, so the download is
        // still running when Pause or Cancel arrives.
        server = std::make_unique<NginxServer>(media.path(), "512k");
        if (!server->IsRunning()) {
            // A skip inside SetUp skips only the test body; TearDown still runs, so Uninitialize
            // still balances Initialize.
            GTEST_SKIP() << "nginx unavailable: " << server->Error();
        }
    }
    void TearDown() override { ThreadLib::Uninitialize(); }

    std::unique_ptr<DownloadRequest> Request(const std::string& path) {
        auto request = std::make_unique<DownloadRequest>();
        request->url = server->Url(path);
        request->tempFolder = temp.path();
        request->outputPath = temp.file("clip.mp4");
        // Every request in a test shares this fixed partial path, which is how the second service
        // finds the file and record the first one left.
        request->partialPath = partialPath;
        request->resumable = true;
        request->maxConnections = 5;
        request->maxRetries = 5;
        request->retryWaitMs = 100;
        return request;
    }

    // Starts the slow download and ends it mid-way with end (Pause or Cancel).
    void StartThenEnd(bool (CDownloadService::*end)()) {
        RecordingEvents events;
        CDownloadService service(events);
        service.Start();
        ASSERT_TRUE(service.SubmitRequest(Request("/slow/clip.mp4")));
        // Waiting for two progress events means some bytes are on disk before the download is
        // ended.
        ASSERT_TRUE(events.WaitForDownloadProgress(2, 20s));
        ASSERT_TRUE((service.*end)());
        service.Shutdown();
        // Neither a pause nor a stop may be reported as finished or failed.
        EXPECT_TRUE(events.FinishedCalls().empty());
        EXPECT_THAT(events.FailedCodes(), IsEmpty());
    }

    TempDir media;
    TempDir temp;
    TempDir data;
    // Members are initialised in declaration order, so data must be declared before this line,
    // which calls data.file.
    const std::string partialPath = data.file("lumio/partial/task-12.part");
    const std::string recordPath = partialPath + ".ctl";
    // An odd size (8 MiB plus 123 bytes, seed 77) keeps the body from splitting into equal ranges.
    const std::string body = RandomBytes(8 * kMiB + 123, 77);
    std::unique_ptr<NginxServer> server;
};

TEST_F(ResumeService, APausedDownloadContinuesWhereItStood) {
    StartThenEnd(&CDownloadService::Pause);
    const auto record = ReadControlRecord(recordPath);
    ASSERT_TRUE(record.has_value()) << "the pause kept no record";
    EXPECT_TRUE(FileExists(partialPath));
    EXPECT_FALSE(record->etag.empty());

    RecordingEvents events;
    CDownloadService service(events);
    service.Start();
    ASSERT_TRUE(service.SubmitRequest(Request("/clip.mp4")));  // the same file, at full speed
    ASSERT_TRUE(events.WaitForDownloadOutcome(60s));
    service.Shutdown();
    ASSERT_EQ(events.FinishedCalls().size(), 1u);
    EXPECT_TRUE(ReadWholeFile(events.FinishedCalls()[0].tempFilePath) == body);
    const auto outcomes = events.ResumeOutcomes();
    ASSERT_EQ(outcomes.size(), 1u);
    // A kept count strictly between zero and the body size proves the download resumed mid-file
    // rather than starting over or skipping the fetch.
    EXPECT_TRUE(outcomes[0].continued);
    EXPECT_GT(outcomes[0].keptBytes, 0u);
    EXPECT_LT(outcomes[0].keptBytes, body.size());
    // Once the file is complete, the record and the partial file must both be gone.
    EXPECT_FALSE(FileExists(recordPath));
    EXPECT_FALSE(FileExists(partialPath));
}

TEST_F(ResumeService, StopWipesThePartialFileAndItsRecord) {
    StartThenEnd(&CDownloadService::Cancel);
    EXPECT_FALSE(FileExists(partialPath));
    EXPECT_FALSE(FileExists(recordPath));
}

TEST_F(ResumeService, AFileChangedOnTheServerIsFetchedAnew) {
    StartThenEnd(&CDownloadService::Pause);
    ASSERT_TRUE(FileExists(recordPath));
    // The new content has the same size, so only the time below can change the ETag.
    const std::string changed = RandomBytes(body.size(), 78);
    test::WriteWholeFile(media.file("clip.mp4"), changed);
    // nginx's ETag is made of the time and the size: move the time on.
    const timespec times[2] = {{0, UTIME_OMIT}, {1700000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, media.file("clip.mp4").c_str(), times, 0), 0);

    RecordingEvents events;
    CDownloadService service(events);
    service.Start();
    ASSERT_TRUE(service.SubmitRequest(Request("/clip.mp4")));
    ASSERT_TRUE(events.WaitForDownloadOutcome(60s));
    service.Shutdown();
    ASSERT_EQ(events.FinishedCalls().size(), 1u);
    EXPECT_TRUE(ReadWholeFile(events.FinishedCalls()[0].tempFilePath) == changed);
    // {false, 0} means the old partial was not continued and no bytes were kept.
    EXPECT_EQ(events.ResumeOutcomes(), (std::vector<ResumeOutcome>{{false, 0}}));
}

}  // namespace
}  // namespace lumio
