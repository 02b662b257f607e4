// Which addresses the address check lets through to a page fetch, against the site server and a
// second server that must never be asked.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/threads/threadlib.h"
#include "peek/dailymotion_peeker.h"
#include "peek/metacafe_peeker.h"
#include "peek/site_address.h"
#include "peek/youtube_peeker.h"
#include "support/site_server.h"

namespace lumio {
namespace {

using test::SiteResponse;
using test::SiteServer;

std::unique_ptr<CHTMLPeeker> PeekerFor(PeekSite site) {
    switch (site) {
        case PeekSite::YouTube:
            return std::make_unique<CYouTubeHTMLPeeker>(0);
        case PeekSite::MetaCafe:
            return std::make_unique<CMetaCafeHTMLPeeker>();
        case PeekSite::DailyMotion:
            return std::make_unique<CDailyMotionHTMLPeeker>();
        case PeekSite::None:
            break;
    }
    return nullptr;
}

class WatchAddressTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ThreadLib::Initialize(); }
    void SetUp() override {
        site_.Serve("/watch?v=t", SiteResponse::Page(test::YouTubeWatchPage(
                                      "Clip", {{"http://m/v", "hd720", "video/mp4", 22}})));
        site_.Serve("/watch/1/clip/", SiteResponse::Page(test::MetaCafeWatchPage(
                                          "Mc", hosts_.metaCafeMediaHost, "/m/sd.mp4", "", "k")));
        site_.Serve("/video/x1", SiteResponse::Page(test::DailyMotionWatchPage(
                                     "Dm", "http://m/hd", "http://m/hq", "http://m/sd")));
    }

    SiteServer site_;
    SiteServer other_;
    test::SiteHostOverride hosts_{site_};
};

// Each address goes the way of a START: the check, then the site's peeker on what it accepted.
// An accepted address of no site is a media address for the download: no page is fetched.
TEST_F(WatchAddressTest, OnlyTheSitesOwnWatchAddressesReachAFetch) {
    const std::string yt = hosts_.youTubeHost;
    const std::string mc = hosts_.metaCafeHost;
    const std::string dm = hosts_.dailyMotionDomain;
    const std::string other = other_.HostPort();
    enum Verdict { kRefused, kMedia, kPage };
    struct Case {
        std::string address;
        Verdict verdict;
        PeekSite site = PeekSite::None;
    };
    const Case cases[] = {
        {"http://" + yt + "/watch?v=t", kPage, PeekSite::YouTube},
        {"http://" + yt + "/watch#!v=t", kPage, PeekSite::YouTube},
        {"http://" + yt + "/watch?list=1&v=t&t=5", kPage, PeekSite::YouTube},
        {"http://youtu.be/t", kPage, PeekSite::YouTube},
        {"youtu.be/t?si=x", kPage, PeekSite::YouTube},
        {"http://" + yt + "/shorts/t", kPage, PeekSite::YouTube},
        {"http://" + mc + "/watch/1/clip/", kPage, PeekSite::MetaCafe},
        {"http://" + dm + "/video/x1", kPage, PeekSite::DailyMotion},
        {"http://dai.ly/x1", kPage, PeekSite::DailyMotion},
        {"http://" + dm + "/embed/video/x1", kPage, PeekSite::DailyMotion},
        // A site's address inside another one's query, path or fragment.
        {"http://" + other + "/x?u=http://" + yt + "/watch?v=t", kMedia},
        {"http://" + other + "/http://" + yt + "/watch?v=t", kMedia},
        {"http://" + other + "/watch?v=t#http://" + yt + "/watch?v=t", kMedia},
        {"http://" + other + "/r?to=http://" + mc + "/watch/1/clip/", kMedia},
        {"http://" + other + "/r?to=" + dm + "/video/x1", kMedia},
        {"http://" + other + "/watch?v=t", kMedia},
        // Another scheme in front of one.
        {"javascript:alert(1)//http://" + yt + "/watch?v=t", kRefused},
        {"x-http://" + yt + "/watch?v=t", kRefused},
        {"ftp://" + yt + "/watch?v=t", kRefused},
        // The site's name as a user part, the path beside the watch form, a forbidden ID.
        {"http://" + yt + "@" + other + "/watch?v=t", kRefused},
        {"http://" + other + "@x." + dm + "/video/x1", kRefused},
        {"http://" + other + ".x." + dm + "/video/x1", kRefused},
        {"http://" + yt + "/watchlater?v=t", kRefused},
        {"http://" + mc + "/watchx/1/clip/", kRefused},
        {"http://" + dm + "/x1", kRefused},
        {"http://" + yt + "/watch?v=t%26x", kRefused},
        {"http://youtu.be/..%2Ft", kRefused},
    };
    int fetched = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        std::string address = c.address;
        if (!IsSupportedAddress(address)) {
            EXPECT_EQ(c.verdict, kRefused);
            continue;
        }
        EXPECT_NE(c.verdict, kRefused);
        EXPECT_EQ(ClassifyAddress(address), c.site);
        const auto peeker = PeekerFor(ClassifyAddress(address));
        EXPECT_EQ(peeker != nullptr, c.verdict == kPage);
        if (c.verdict != kPage || peeker == nullptr) {
            continue;
        }
        std::string name;
        EXPECT_EQ(peeker->PeekHTMLFile(address, name), kPeekSucceeded);
        ++fetched;
    }
    EXPECT_EQ(other_.ConnectionCount(), 0);
    EXPECT_EQ(site_.Requests().size(), std::size_t(fetched));
}

}  // namespace
}  // namespace lumio
