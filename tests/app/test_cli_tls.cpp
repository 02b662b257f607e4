// End to end over https through lumio-cli: nginx with a test certificate puts TLS in front of
// the site server, which plays the sites and the media server.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>

#include "cli_process.h"
#include "convert/media_tools.h"
#include "support/nginx_fixture.h"
#include "support/site_server.h"
#include "support/temp_dir.h"
#include "support/test_certificates.h"
#include "support/tinyproxy_fixture.h"

namespace lumio::test {
namespace {

// Returns at the first regular file found at any depth; a folder that cannot be opened sets
// ignored and leaves the iterator at its end, giving false.
bool HasFiles(const std::string& folder) {
    std::error_code ignored;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder, ignored)) {
        if (entry.is_regular_file()) {
            return true;
        }
    }
    return false;
}

class CliTlsTest : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string clip = SharedClip(ClipKind::kMp4, 2);
        ASSERT_FALSE(clip.empty()) << "ffmpeg could not make the test clip";
        clipBytes_ = ReadWholeFile(clip);
        // Every test starts behind a front with the trusted server certificate; tests that need
        // another certificate call Front again.
        Front(certificates_.Server());
    }

    // nginx with these certificate files in front of the site server; the site hosts point at
    // it as SiteHosts lays them out.
    void Front(const CertificateFiles& files) {
        // The empty rate string and ProxyPassConfig make nginx forward every request to the site
        // server; assigning front_ releases any earlier front.
        front_ =
            std::make_unique<NginxServer>(root_.path(), "", ProxyPassConfig(site_.port()), files);
        ASSERT_TRUE(front_->IsRunning()) << front_->Error();
        const std::string port = std::to_string(front_->port());
        // The MetaCafe host uses "localhost" with the same port, so that site is reached under a
        // different host name than the others; setenv overwrites, so a later Front repoints every
        // host at the new nginx.
        frontHost_ = "127.0.0.1:" + port;
        ::setenv("LUMIO_YOUTUBE_HOST", frontHost_.c_str(), 1);
        ::setenv("LUMIO_METACAFE_HOST", ("localhost:" + port).c_str(), 1);
        ::setenv("LUMIO_DAILYMOTION_DOMAIN", frontHost_.c_str(), 1);
        ::setenv("LUMIO_METACAFE_MEDIA_HOST", frontHost_.c_str(), 1);
    }

    CliResult Download(const std::string& url) {
        return RunCli({"-q", "-o", saveDir_.path(), "-f", "0", url});
    }

    TestCertificates certificates_;
    // Members are built in declaration order, so certificates_ exists before trust_ reads it, and
    // site_ before hosts_; in reverse at the end, front_ goes before site_.
    TrustedCa trust_{certificates_};
    SiteServer site_;
    SiteHostOverride hosts_{site_};  // restores the host settings at the end
    TempDir root_;
    TempDir saveDir_;
    std::unique_ptr<NginxServer> front_;
    std::string frontHost_;
    std::string clipBytes_;
};

TEST_F(CliTlsTest, HttpsWatchPageLeadsToPlainMedia) {
    site_.Serve("/media/clip.mp4", SiteResponse::Media(clipBytes_));
    site_.Serve("/watch?v=abc",
                SiteResponse::Page(YouTubeWatchPage(
                    "Plain Media", {{site_.Url("/media/clip.mp4"), "medium", "video/mp4", 18}})));
    // The page is asked for with "#!v=" instead of "?v=", while its media address comes from
    // site_.Url and bypasses the TLS front.
    const CliResult result = Download("https://" + frontHost_ + "/watch#!v=abc");
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(ReadWholeFile(CliResult::LastLine(result.out)), clipBytes_);
}

TEST_F(CliTlsTest, EachSiteOverHttpsLeadsToItsHttpsMedia) {
    // Every media address starts with the https front, so the media requests also pass through
    // TLS.
    const std::string media = "https://" + frontHost_;
    site_.Serve("/media/yt.mp4", SiteResponse::Media(clipBytes_));
    site_.Serve("/watch?v=abc",
                SiteResponse::Page(YouTubeWatchPage(
                    "Yt Clip", {{media + "/media/yt.mp4", "medium", "video/mp4", 18}})));
    site_.Serve("/dm/hd.mp4", SiteResponse::Media(clipBytes_));
    site_.Serve("/video/x1",
                SiteResponse::Page(DailyMotionWatchPage("Dm Clip", media + "/dm/hd.mp4", "", "")));
    // The page names its media over https: the encoded scheme is "https%3A".
    std::string metaCafe =
        MetaCafeWatchPage("Mc Clip", frontHost_, "/mc/sd.mp4", "/mc/hd.mp4", "k1");
    // Each match is replaced, then the search continues past the 8 characters just written.
    for (size_t at = 0; (at = metaCafe.find("http%3A", at)) != std::string::npos; at += 8) {
        metaCafe.replace(at, 7, "https%3A");
    }
    site_.Serve("/watch/42/mc/", SiteResponse::Page(metaCafe));
    // The media answers only with the key query appended, matching the "k1" given to the page.
    site_.Serve("/mc/hd.mp4?__gda__=k1", SiteResponse::Media(clipBytes_));
    struct Case {
        std::string url;
        const char* title;
    };
    const Case cases[] = {
        {"https://" + frontHost_ + "/watch?v=abc", "Yt_Clip"},
        {"https://" + frontHost_ + "/video/x1", "Dm_Clip"},
        {"https://localhost:" + std::to_string(front_->port()) + "/watch/42/mc/", "Mc_Clip"},
    };
    for (const Case& c : cases) {
        const CliResult result = Download(c.url);
        ASSERT_EQ(result.exitCode, 0) << c.url << "\n" << result.err;
        const std::string path = CliResult::LastLine(result.out);
        // Spaces in a title become underscores in the saved name, so "Yt Clip" is looked for as
        // "Yt_Clip".
        EXPECT_NE(path.find(c.title), std::string::npos) << path;
        EXPECT_EQ(ReadWholeFile(path), clipBytes_) << path;
    }
}

TEST_F(CliTlsTest, ProxyTunnelCarriesTheWholeRunOnlyWithTheRightLogin) {
    TinyproxyFixture proxy("alice", "s3cret");
    site_.Serve("/media/clip.mp4", SiteResponse::Media(clipBytes_));
    site_.Serve("/watch?v=abc", SiteResponse::Page(YouTubeWatchPage(
                                    "Tunnelled", {{"https://" + frontHost_ + "/media/clip.mp4",
                                                   "medium", "video/mp4", 18}})));
    const std::string url = "https://" + frontHost_ + "/watch?v=abc";
    const CliResult result =
        RunCliThroughProxy(saveDir_.path(), proxy.port(), "alice", "s3cret", url);
    ASSERT_EQ(result.exitCode, 0) << result.err << proxy.Log();
    EXPECT_EQ(ReadWholeFile(CliResult::LastLine(result.out)), clipBytes_);
    // Every request reaching the site server is checked, including the media fetch through the
    // tunnel.
    for (const auto& request : site_.Requests()) {
        EXPECT_EQ(request.Header("Proxy-Authorization"), "") << "the login stays with the proxy";
    }
    const CliResult refused =
        RunCliThroughProxy(saveDir_.path(), proxy.port(), "alice", "wrong", url);
    // A wrong password ends the run with status 1 and the proxy error as the last line on stderr.
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(CliResult::LastLine(refused.err), "Proxy Server connect failed!");
}

TEST_F(CliTlsTest, RefusedMediaServersEndWithTheirText) {
    WriteWholeFile(root_.file("clip.mp4"), clipBytes_);
    struct Case {
        CertificateFiles files;
        const char* status;
    };
    // An empty CertificateFiles, as the next test notes, leaves nginx speaking plain HTTP, so the
    // TLS handshake itself fails rather than certificate checking.
    const Case cases[] = {
        {certificates_.UnknownCa(), "The server's certificate can not be verified!"},
        {{}, "The secure connection can not be set up!"},
    };
    for (const Case& c : cases) {
        // A separate nginx per case serves root_ directly with no forwarding; it stops at the end
        // of each loop pass.
        NginxServer media(root_.path(), "", "", c.files);
        ASSERT_TRUE(media.IsRunning()) << media.Error();
        const std::string mediaUrl =
            "https://127.0.0.1:" + std::to_string(media.port()) + "/clip.mp4";
        site_.Serve("/watch?v=abc", SiteResponse::Page(YouTubeWatchPage(
                                        "Refused", {{mediaUrl, "medium", "video/mp4", 18}})));
        const CliResult result = Download("https://" + frontHost_ + "/watch?v=abc");
        EXPECT_EQ(result.exitCode, 1) << c.status;
        EXPECT_EQ(CliResult::LastLine(result.err), c.status) << result.err;
    }
    // Neither refused media server leaves any file in the save folder.
    EXPECT_FALSE(HasFiles(saveDir_.path()));
}

TEST_F(CliTlsTest, RefusedPageServersEndWithTheirText) {
    // The page lists no streams, since no case should ever fetch it.
    site_.Serve("/watch?v=abc", SiteResponse::Page(YouTubeWatchPage("Never", {})));
    struct Case {
        CertificateFiles files;
        const char* status;
    };
    const Case cases[] = {
        {certificates_.Expired(), "The server's certificate can not be verified!"},
        {certificates_.WrongHost(), "The server's certificate can not be verified!"},
        {{}, "The secure connection can not be set up!"},  // nginx speaking plain HTTP
    };
    for (const Case& c : cases) {
        // Replaces the front with one using this case's certificate files and repoints the host
        // settings at it.
        Front(c.files);
        const CliResult result = Download("https://" + frontHost_ + "/watch?v=abc");
        EXPECT_EQ(result.exitCode, 1) << c.status;
        EXPECT_EQ(CliResult::LastLine(result.err), c.status) << result.err;
    }
    // Nginx never forwarded a request, since every handshake failed first.
    EXPECT_TRUE(site_.Requests().empty()) << "nothing went past a refused handshake";
}

}  // namespace
}  // namespace lumio::test
