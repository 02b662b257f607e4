#include <gtest/gtest.h>

#include <string>

#include "core/proxy_config.h"
#include "core/threadlib.h"
#include "peek/youtube_peeker.h"
#include "support/site_server.h"
#include "support/tinyproxy_fixture.h"

namespace lumio {
namespace {

using test::SiteResponse;

// The page fetch through the real proxy with Basic authorisation.
class PeekThroughTinyproxyTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ThreadLib::Initialize(); }
    void SetUp() override {
        site_.Serve("/watch?v=t", SiteResponse::Page(test::YouTubeWatchPage(
                                      "Proxied", {{"http://m/v", "hd720", "video/mp4", 22}})));
    }
    void TearDown() override { SetProxyConfig(ProxyConfig{}); }

    int Peek(const std::string& password, std::string& name) {
        SetProxyConfig(ProxyConfig{1, "127.0.0.1", proxy_.port(), 1, "alice", password});
        CYouTubeHTMLPeeker peeker(0);
        return peeker.PeekHTMLFile("http://" + hosts_.youTubeHost + "/watch?v=t", name);
    }

    test::SiteServer site_;
    test::SiteHostOverride hosts_{site_};
    test::TinyproxyFixture proxy_{"alice", "s3cret"};
};

TEST_F(PeekThroughTinyproxyTest, RightLoginFetchesThePage) {
    std::string name;
    ASSERT_EQ(Peek("s3cret", name), kPeekSucceeded) << proxy_.Log();
    EXPECT_EQ(name, "http://m/v;22/[YOUTUBE-HD]-Proxied.mp4");
    ASSERT_EQ(site_.Requests().size(), 1u);
    EXPECT_EQ(site_.Requests()[0].Header("Proxy-Authorization"), "") << "the proxy keeps it";
}

TEST_F(PeekThroughTinyproxyTest, WrongLoginReachesTheProxyButFindsNoPage) {
    std::string name;
    EXPECT_EQ(Peek("wrong", name), kPeekFailed);
    EXPECT_TRUE(site_.Requests().empty());
}

}  // namespace
}  // namespace lumio
