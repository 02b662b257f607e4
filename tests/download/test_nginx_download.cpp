#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "fake_rate_clock.h"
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

    // The job may still be asked after its end while the harness keeps ended jobs.
    CDownloadingJob* Download(const std::string& path,
                              std::shared_ptr<RateLimiter> limiter = nullptr) {
        DownloadRequest request = harness.MakeRequest(server->Url(path));
        request.rateLimiter = std::move(limiter);
        CDownloadingJob* job = harness.Start(request);
        Check();
        return job;
    }

    void Check() {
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

// Behind nginx's limit every connection after the first starts by splitting the run another
// one is reading: each reader stops at its split point, so every byte is written once.
TEST_F(NginxDownload, RateLimitedFileUsesFiveConnectionsAndWritesEveryByteOnce) {
    harness.deleteEndedJobs = false;
    CDownloadingJob* job = Download("/slow/clip.mp4");
    EXPECT_EQ(harness.PeakConnections(), 5);
    EXPECT_EQ(job->Downloaded(), body.size());
}

// A limited download takes its bytes at the limit: on a clock that moves only while a
// connection waits for its share, the file's bytes over the time that passed give the rate
// the limiter let through, whatever the real speed of the network.
struct LimitCase {
    const char* name;
    double changeAtSeconds;  // when the rate is doubled; 0: never
};

class NginxLimitedDownload : public NginxDownload, public testing::WithParamInterface<LimitCase> {};

TEST_P(NginxLimitedDownload, BytesArriveAtTheLimitAndAChangeAppliesAtOnce) {
    const LimitCase c = GetParam();
    constexpr double kRate = 2.4 * kMiB;  // the file takes 10 s at this rate
    auto clock = std::make_shared<test::FakeRateClock>();
    auto limiter = std::make_shared<RateLimiter>(clock);
    limiter->SetRate(uint64_t(kRate));
    std::atomic<bool> changed{false};
    clock->onSleep = [&](double seconds) {
        if (c.changeAtSeconds > 0 && seconds >= c.changeAtSeconds && !changed.exchange(true)) {
            limiter->SetRate(uint64_t(2 * kRate));
        }
    };
    Download("/clip.mp4", limiter);
    // Before the change the first part arrives at the rate, the rest at twice the rate.
    const double size = double(body.size());
    const double before = c.changeAtSeconds > 0 ? c.changeAtSeconds : size / kRate;
    const double expected = before + (size - before * kRate) / (2 * kRate);
    EXPECT_NEAR(clock->Seconds(), expected, 0.05 * expected);
}

INSTANTIATE_TEST_SUITE_P(Limits, NginxLimitedDownload,
                         testing::Values(LimitCase{"Constant", 0}, LimitCase{"DoubledAtFive", 5}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace lumio
