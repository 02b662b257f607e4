#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "core/settings/proxy_config.h"
#include "core/threads/threadlib.h"
#include "peek/dailymotion_peeker.h"
#include "peek/html_peeker.h"
#include "peek/metacafe_peeker.h"
#include "peek/youtube_peeker.h"
#include "support/nginx_fixture.h"
#include "support/scripted_server.h"
#include "support/site_server.h"
#include "support/test_certificates.h"
#include "support/tinyproxy_fixture.h"

namespace lumio {
namespace {

using namespace std::chrono_literals;
using test::CertificateFiles;
using test::NginxServer;
using test::SiteResponse;
using test::TestCertificates;

constexpr auto kBound = 30s;

// Watch pages over https: nginx with a test certificate in front of the site server.
class PeekTlsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ThreadLib::Initialize(); }
    void SetUp() override { SetProxyConfig(ProxyConfig{}); }
    void TearDown() override { SetProxyConfig(ProxyConfig{}); }

    // The https address of path on a TLS front with these certificate files.
    std::string Front(const CertificateFiles& files, const std::string& path) {
        front_ = std::make_unique<NginxServer>(root_.path(), "",
                                               test::ProxyPassConfig(site_.port()), files);
        EXPECT_TRUE(front_->IsRunning()) << front_->Error();
        return "https://localhost:" + std::to_string(front_->port()) + path;
    }

    TestCertificates certificates_;
    test::TrustedCa trust_{certificates_};
    test::TempDir root_;
    test::SiteServer site_;
    test::SiteHostOverride hosts_{site_};
    std::unique_ptr<NginxServer> front_;
};

TEST_F(PeekTlsTest, EachSiteOverHttps) {
    site_.Serve("/watch?v=s", SiteResponse::Page(test::YouTubeWatchPage(
                                  "Secure", {{"https://m/v", "hd720", "video/mp4", 22}})));
    site_.Serve("/video/x1", SiteResponse::ChunkedPage(test::DailyMotionWatchPage(
                                 "Dm clip", "https://m/hd", "https://m/hq", "https://m/sd")));
    site_.Serve("/watch/1/clip/", SiteResponse::Page(test::MetaCafeWatchPage(
                                      "Mc clip", hosts_.metaCafeMediaHost, "/m/sd.mp4", "", "k")));
    Front(certificates_.Server(), "/");
    const std::string base = "https://localhost:" + std::to_string(front_->port());

    std::string name;
    CYouTubeHTMLPeeker youTube(0);
    ASSERT_EQ(youTube.PeekHTMLFile(base + "/watch?v=s", name), kPeekSucceeded);
    EXPECT_EQ(name, "https://m/v;22/[YOUTUBE-HD]-Secure.mp4");

    CDailyMotionHTMLPeeker dailyMotion;
    ASSERT_EQ(dailyMotion.PeekHTMLFile(base + "/video/x1", name), kPeekSucceeded);
    EXPECT_EQ(name, "https://m/hd;22/Dm_clip");

    CMetaCafeHTMLPeeker metaCafe;
    ASSERT_EQ(metaCafe.PeekHTMLFile(base + "/watch/1/clip/", name), kPeekSucceeded);
    EXPECT_EQ(name.substr(0, 7), "http://");
    ASSERT_EQ(site_.Requests().size(), 3u);
    EXPECT_EQ(site_.Requests()[0].path, "/watch?v=s");
}

TEST_F(PeekTlsTest, RefusedServersGiveTheirOwnResults) {
    struct Case {
        const char* name;
        CertificateFiles (TestCertificates::*files)() const;
        int result;
    };
    const Case cases[] = {
        {"wrong host", &TestCertificates::WrongHost, kPeekCertificateFailed},
        {"expired", &TestCertificates::Expired, kPeekCertificateFailed},
        {"unknown CA", &TestCertificates::UnknownCa, kPeekCertificateFailed},
    };
    site_.Serve("/watch?v=s", SiteResponse::Page(test::YouTubeWatchPage("S", {})));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string address = Front((certificates_.*c.files)(), "/watch?v=s");
        CYouTubeHTMLPeeker peeker(0);
        std::string name;
        EXPECT_EQ(peeker.PeekHTMLFile(address, name), c.result);
    }
    EXPECT_TRUE(site_.Requests().empty()) << "nothing went past a refused handshake";

    // A server that speaks plain HTTP only.
    const std::string plain = Front({}, "/watch?v=s");
    CYouTubeHTMLPeeker peeker(0);
    std::string name;
    EXPECT_EQ(peeker.PeekHTMLFile(plain, name), kPeekSecureConnectionFailed);
}

TEST_F(PeekTlsTest, CancelEndsAStalledHandshake) {
    test::ScriptedServer stalled(test::Script().Hold());
    CYouTubeHTMLPeeker peeker(0);
    std::string name;
    auto peek = std::async(std::launch::async, [&] {
        return peeker.PeekHTMLFile("https://localhost:" + std::to_string(stalled.port()) + "/w",
                                   name);
    });
    for (auto until = std::chrono::steady_clock::now() + kBound;
         stalled.ConnectionCount() == 0 && std::chrono::steady_clock::now() < until;) {
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_EQ(peek.wait_for(200ms), std::future_status::timeout);
    peeker.Cancel();
    ASSERT_EQ(peek.wait_for(kBound), std::future_status::ready);
    EXPECT_EQ(peek.get(), kPeekFailed);
}

TEST_F(PeekTlsTest, ThroughTheProxyTunnel) {
    site_.Serve("/watch?v=t", SiteResponse::Page(test::YouTubeWatchPage(
                                  "Tunnelled", {{"https://m/v", "hd720", "video/mp4", 22}})));
    const std::string address = Front(certificates_.Server(), "/watch?v=t");
    test::TinyproxyFixture proxy("alice", "s3cret");
    for (const char* password : {"s3cret", "wrong"}) {
        SCOPED_TRACE(password);
        SetProxyConfig(ProxyConfig{1, "127.0.0.1", proxy.port(), 1, "alice", password});
        CYouTubeHTMLPeeker peeker(0);
        std::string name;
        const int result = peeker.PeekHTMLFile(address, name);
        if (std::string(password) == "s3cret") {
            EXPECT_EQ(result, kPeekSucceeded) << proxy.Log();
            EXPECT_EQ(name, "https://m/v;22/[YOUTUBE-HD]-Tunnelled.mp4");
        } else {
            EXPECT_EQ(result, kPeekProxyFailed);
        }
    }
    ASSERT_EQ(site_.Requests().size(), 1u);
    EXPECT_EQ(site_.Requests()[0].Header("Proxy-Authorization"), "") << "it stays in the tunnel";
    EXPECT_FALSE(site_.Requests()[0].absoluteForm);

    // Through an open tunnel, a 401 is the page server's own answer, not the proxy's.
    site_.Serve("/watch?v=locked", SiteResponse::ErrorPage(401, "Unauthorized"));
    SetProxyConfig(ProxyConfig{1, "127.0.0.1", proxy.port(), 1, "alice", "s3cret"});
    CYouTubeHTMLPeeker locked(0);
    std::string name;
    const std::string lockedAddress = address.substr(0, address.find("/watch")) + "/watch?v=locked";
    EXPECT_EQ(locked.PeekHTMLFile(lockedAddress, name), kPeekFailed);
    EXPECT_EQ(site_.Requests().size(), 2u);
}

}  // namespace
}  // namespace lumio
