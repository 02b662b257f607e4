#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "job_harness.h"
#include "support/nginx_fixture.h"

namespace lumio {
namespace {

using test::JobHarness;
using test::NginxServer;
using test::RandomBytes;
using test::ReadWholeFile;
using test::TempDir;
using testing::IsEmpty;

constexpr size_t kMiB = 1024 * 1024;

// The server users meet: nginx with sendfile, its own range handling and a rate limit.
class NginxDownload : public testing::Test {
protected:
    void SetUp() override {
        test::WriteWholeFile(media.file("clip.mp4"), body);
        server = std::make_unique<NginxServer>(media.path(), "2m");
        if (!server->IsRunning())
            GTEST_SKIP() << "nginx unavailable: " << server->Error();
    }

    void Download(const std::string& path) {
        harness.Start(harness.MakeRequest(server->Url(path)));
        ASSERT_TRUE(harness.WaitForEnd());
        ASSERT_THAT(harness.events.FailedCodes(), IsEmpty());
        ASSERT_EQ(harness.events.FinishedCalls().size(), 1u);
        EXPECT_TRUE(ReadWholeFile(harness.FinishedFile()) == body)
            << "content differs from the source";
    }

    TempDir media;
    const std::string body = RandomBytes(24 * kMiB + 77, 21);
    std::unique_ptr<NginxServer> server;
    JobHarness harness;
};

TEST_F(NginxDownload, FullSpeedFileArrivesIdentical) {
    Download("/clip.mp4");
    EXPECT_EQ(harness.FinalRequest().rangesAccepted, 1);
}

TEST_F(NginxDownload, RateLimitedFileUsesFiveConnections) {
    Download("/slow/clip.mp4");
    EXPECT_EQ(harness.PeakConnections(), 5);
}

}  // namespace
}  // namespace lumio
