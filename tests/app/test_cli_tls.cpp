// End to end over https through lumio-cli: nginx with a test certificate puts TLS in front of
// the site server, which plays the sites and the media server.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <memory>
#include <string>

#include "cli_process.h"
#include "convert/media_tools.h"
#include "support/nginx_fixture.h"
#include "support/site_server.h"
#include "support/temp_dir.h"
#include "support/test_certificates.h"

namespace lumio::test {
namespace {

class CliTlsTest : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string clip = SharedClip(ClipKind::kMp4, 2);
        ASSERT_FALSE(clip.empty()) << "ffmpeg could not make the test clip";
        clipBytes_ = ReadWholeFile(clip);
        Front(certificates_.Server());
    }

    // nginx with these certificate files in front of the site server; the site hosts point at
    // it as SiteHosts lays them out.
    void Front(const CertificateFiles& files) {
        front_ =
            std::make_unique<NginxServer>(root_.path(), "", ProxyPassConfig(site_.port()), files);
        ASSERT_TRUE(front_->IsRunning()) << front_->Error();
        const std::string port = std::to_string(front_->port());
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
    const CliResult result = Download("https://" + frontHost_ + "/watch#!v=abc");
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(ReadWholeFile(CliResult::LastLine(result.out)), clipBytes_);
}

TEST_F(CliTlsTest, RefusedPageServersEndWithTheirText) {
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
        Front(c.files);
        const CliResult result = Download("https://" + frontHost_ + "/watch?v=abc");
        EXPECT_EQ(result.exitCode, 1) << c.status;
        EXPECT_EQ(CliResult::LastLine(result.err), c.status) << result.err;
    }
    EXPECT_TRUE(site_.Requests().empty()) << "nothing went past a refused handshake";
}

}  // namespace
}  // namespace lumio::test
