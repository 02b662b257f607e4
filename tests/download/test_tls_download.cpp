// Downloads over https: nginx with a test certificate serves files itself or puts TLS in front
// of the media server, whose faults (drops, redirects) then reach the job through TLS.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "core/settings/proxy_config.h"
#include "download/download_request.h"
#include "fake_rate_clock.h"
#include "job_harness.h"
#include "net/socket_connection.h"
#include "net/tls_session.h"
#include "support/media_server.h"
#include "support/nginx_fixture.h"
#include "support/test_certificates.h"
#include "support/tinyproxy_fixture.h"

namespace lumio {
namespace {

using test::CertificateFiles;
using test::JobHarness;
using test::MediaServer;
using test::NginxServer;
using test::RandomBytes;
using test::ReadWholeFile;
using testing::ElementsAre;
using testing::IsEmpty;

constexpr size_t kMiB = 1024 * 1024;

class TlsDownload : public testing::Test {
protected:
    // nginx with these certificate files: files of media_ (also under /slow/ at 2m per
    // request), or the media server behind it when proxied.
    void Serve(const CertificateFiles& files, bool proxied = false) {
        nginx_ = std::make_unique<NginxServer>(media_.path(), proxied ? "" : "2m",
                                               proxied ? test::ProxyPassConfig(server_.port()) : "",
                                               files);
        ASSERT_TRUE(nginx_->IsRunning()) << nginx_->Error();
    }

    std::string Secure(const std::string& path) const {
        return "https://localhost:" + std::to_string(nginx_->port()) + path;
    }

    void Download(const std::string& url) {
        harness_.Start(harness_.MakeRequest(url));
        ASSERT_TRUE(harness_.WaitForEnd());
    }

    void ExpectDelivered(const std::string& expected) {
        ASSERT_THAT(harness_.events.FailedCodes(), IsEmpty());
        ASSERT_EQ(harness_.events.FinishedCalls().size(), 1u);
        EXPECT_TRUE(ReadWholeFile(harness_.FinishedFile()) == expected)
            << "content differs from the source";
    }

    test::TestCertificates certificates_;
    test::TrustedCa trust_{certificates_};
    test::TempDir media_;
    MediaServer server_;
    std::unique_ptr<NginxServer> nginx_;
    JobHarness harness_;
};

TEST_F(TlsDownload, FiveTlsConnectionsDeliverTheFileIdentical) {
    const std::string body = RandomBytes(12 * kMiB + 77, 31);
    test::WriteWholeFile(media_.file("clip.mp4"), body);
    Serve(certificates_.Server());
    Download(Secure("/slow/clip.mp4"));
    ExpectDelivered(body);
    EXPECT_EQ(harness_.PeakConnections(), 5);
    EXPECT_EQ(harness_.FinalRequest().rangesAccepted, 1);
}

// An https address of no site: nginx's own answer decides (video/mp4 by its type, a generic
// type by the file's name).
TEST_F(TlsDownload, AnHttpsMediaAddressIsDownloadedAndAPageRefused) {
    const std::string body = RandomBytes(3 * kMiB + 5, 41);
    test::WriteWholeFile(media_.file("clip.mp4"), body);
    test::WriteWholeFile(media_.file("song.webm"), body);
    test::WriteWholeFile(media_.file("page.html"), "<html>" + std::string(100000, 'p'));
    Serve(certificates_.Server());
    for (const char* path : {"/clip.mp4", "/song.webm"}) {
        JobHarness harness;
        DownloadRequest request =
            harness.MakeRequest(Secure(std::string("/slow") + path), path + 1);
        request.mediaOnly = true;
        harness.Start(request);
        ASSERT_TRUE(harness.WaitForEnd());
        ASSERT_THAT(harness.events.FailedCodes(), IsEmpty()) << path;
        EXPECT_TRUE(ReadWholeFile(harness.FinishedFile()) == body) << path;
        EXPECT_EQ(harness.PeakConnections(), 5) << path;
    }
    DownloadRequest page = harness_.MakeRequest(Secure("/page.html"), "page.html");
    page.mediaOnly = true;
    harness_.Start(page);
    ASSERT_TRUE(harness_.WaitForEnd());
    EXPECT_THAT(harness_.events.FailedCodes(), ElementsAre(kDownloadErrorNotMedia));
}

// Over TLS the body passes through a buffer of ours rather than the pipe: that read takes its
// share of the limit too (on a clock that moves only while a connection waits for it).
TEST_F(TlsDownload, LimitedTlsDownloadTakesItsBytesAtTheLimit) {
    const std::string body = RandomBytes(6 * kMiB, 33);
    test::WriteWholeFile(media_.file("clip.mp4"), body);
    Serve(certificates_.Server());
    auto clock = std::make_shared<test::FakeRateClock>();
    auto limiter = std::make_shared<RateLimiter>(clock);
    constexpr double kRate = 0.6 * kMiB;  // 10 s for the file
    limiter->SetRate(uint64_t(kRate));
    DownloadRequest request = harness_.MakeRequest(Secure("/clip.mp4"));
    request.rateLimiter = limiter;
    harness_.Start(request);
    ASSERT_TRUE(harness_.WaitForEnd());
    ExpectDelivered(body);
    EXPECT_NEAR(clock->Seconds(), 10.0, 0.5);
}

TEST_F(TlsDownload, DropsMidBodyReconnectOverTls) {
    const std::string body = RandomBytes(1 * kMiB + 999, 32);
    server_.Add("/clip.mp4", body).dropAtOffsets = {70000, 200001, 1048576};
    Serve(certificates_.Server(), true);
    Download(Secure("/clip.mp4"));
    ExpectDelivered(body);
    EXPECT_GT(server_.Requests().size(), 3u);
}

// A slow body is written as it arrives, not once a block or a batch of them has gathered:
// by the first progress tick the first cells are in the file.
TEST_F(TlsDownload, ASlowBodyIsWrittenAsItArrives) {
    const std::string body = RandomBytes(320 * 1024, 34);
    server_.Add("/clip.mp4", body).bytesPerSecond = 32 * 1024;
    Serve(certificates_.Server(), true);
    Download(Secure("/clip.mp4"));
    ExpectDelivered(body);
    const auto records = harness_.events.DownloadProgressRecords();
    ASSERT_GE(records.size(), 1u);
    EXPECT_GT(records[0].downloaded, 0u) << "nothing was written in the first second";
}

// The job carries on with the TLS context it is given (the page analysis's): a server that
// already gave that context a session resumes it on every connection of the download.
TEST_F(TlsDownload, TheJobResumesTheSessionsOfTheContextItIsGiven) {
    const std::string body = RandomBytes(3 * kMiB + 5, 35);
    server_.Add("/clip.mp4", body);
    nginx_ = std::make_unique<NginxServer>(
        media_.path(), "",
        "    location / {\n      proxy_pass http://127.0.0.1:" + std::to_string(server_.port()) +
            ";\n      proxy_buffering off;\n"
            "      proxy_set_header X-Tls-Resumed $ssl_session_reused;\n    }\n",
        certificates_.Server());
    ASSERT_TRUE(nginx_->IsRunning()) << nginx_->Error();
    const auto context = TlsContext::Create();
    ASSERT_NE(context, nullptr);
    {
        SocketConnection page;  // as the page fetch leaves it
        ASSERT_TRUE(SockConnect(page, "127.0.0.1", nginx_->port()));
        ASSERT_TRUE(SockStartTls(10, page, "localhost", context.get(), nginx_->port()));
    }
    DownloadRequest request = harness_.MakeRequest(Secure("/clip.mp4"));
    request.tls = context;
    harness_.Start(request);
    ASSERT_TRUE(harness_.WaitForEnd());
    ExpectDelivered(body);
    const auto requests = server_.Requests();
    ASSERT_FALSE(requests.empty());
    for (const auto& each : requests) {
        EXPECT_THAT(each.raw, testing::HasSubstr("X-Tls-Resumed: r")) << each.range;
    }
}

TEST_F(TlsDownload, RedirectsAreFollowedBetweenHttpAndHttps) {
    const std::string body = RandomBytes(300 * 1024, 33);
    server_.Add("/media/clip.mp4", body);
    Serve(certificates_.Server(), true);
    auto& toSecure = server_.Add("/to-secure");
    toSecure.status = 302;
    toSecure.location = Secure("/media/clip.mp4");
    auto& toPlain = server_.Add("/to-plain");
    toPlain.status = 302;
    toPlain.location = server_.Url("/media/clip.mp4");
    for (const std::string& start : {server_.Url("/to-secure"), Secure("/to-plain")}) {
        SCOPED_TRACE(start);
        JobHarness harness;
        harness.Start(harness.MakeRequest(start));
        ASSERT_TRUE(harness.WaitForEnd());
        ASSERT_THAT(harness.events.FailedCodes(), IsEmpty());
        EXPECT_TRUE(ReadWholeFile(harness.FinishedFile()) == body);
    }
}

TEST_F(TlsDownload, RefusedServersFailWithTheirOwnCodes) {
    test::WriteWholeFile(media_.file("clip.mp4"), "never");
    struct Case {
        const char* name;
        CertificateFiles files;
        int code;
    };
    const Case cases[] = {
        {"expired", certificates_.Expired(), kDownloadErrorCertificate},
        {"unknown CA", certificates_.UnknownCa(), kDownloadErrorCertificate},
        {"plain HTTP only", {}, kDownloadErrorSecureSetup},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Serve(c.files);
        JobHarness harness;
        harness.Start(harness.MakeRequest(Secure("/clip.mp4")));
        ASSERT_TRUE(harness.WaitForEnd());
        EXPECT_THAT(harness.events.FailedCodes(), ElementsAre(c.code));
        EXPECT_THAT(harness.events.FinishedCalls(), IsEmpty());
    }
}

// The proxy refusing the tunnel for a wrong login (tinyproxy answers 401) is the proxy's
// failure, told with the proxy's text, not the server's refusal.
TEST_F(TlsDownload, AProxyRefusingTheTunnelFailsWithTheProxyCode) {
    test::WriteWholeFile(media_.file("clip.mp4"), "never");
    Serve(certificates_.Server());
    test::TinyproxyFixture proxy("alice", "s3cret");
    SetProxyConfig(ProxyConfig{1, "127.0.0.1", proxy.port(), 1, "alice", "wrong"});
    Download(Secure("/clip.mp4"));
    SetProxyConfig(ProxyConfig{});
    EXPECT_THAT(harness_.events.FailedCodes(), ElementsAre(kDownloadErrorProxyConnect))
        << proxy.Log();
    EXPECT_THAT(harness_.events.FinishedCalls(), IsEmpty());
}

// A server whose certificate stops passing the check while a download runs: the reconnect is
// refused like a first request would be, and the download ends with the certificate's text,
// not as a server that kept refusing the connection.
TEST_F(TlsDownload, CertificateRefusedOnAReconnectEndsWithTheCertificateCode) {
    const std::string body = RandomBytes(1 * kMiB, 34);
    auto& resource = server_.Add("/clip.mp4", body);
    resource.ranges = false;  // one connection: its reconnect is the only later request
    resource.bytesPerSecond = 256 * 1024;
    resource.dropAtOffsets = {512 * 1024};  // about two seconds in
    Serve(certificates_.Server(), true);
    harness_.Start(harness_.MakeRequest(Secure("/clip.mp4")));
    for (int i = 0; i < 500 && server_.Requests().empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(server_.Requests().size(), 1u);
    ASSERT_TRUE(nginx_->Reload(certificates_.Expired())) << nginx_->Error();
    ASSERT_TRUE(harness_.WaitForEnd());
    EXPECT_THAT(harness_.events.FailedCodes(), ElementsAre(kDownloadErrorCertificate));
    EXPECT_THAT(harness_.events.FinishedCalls(), IsEmpty());
    EXPECT_EQ(server_.Requests().size(), 1u);
}

}  // namespace
}  // namespace lumio
