#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "core/settings/proxy_config.h"
#include "core/threads/threadlib.h"
#include "peek/dailymotion_peeker.h"
#include "peek/html_peeker.h"
#include "peek/metacafe_peeker.h"
#include "peek/peeker_registry.h"
#include "peek/youtube_peeker.h"
#include "support/scripted_server.h"
#include "support/site_server.h"

namespace lumio {
namespace {

using test::SiteResponse;
using test::SiteServer;
using ::testing::HasSubstr;
using namespace std::chrono_literals;

constexpr auto kBound = 30s;  // no wait in these tests may hang

const std::vector<test::YouTubeStream> kStreams = {
    {"http://media.test/v/hd?sig=1", "hd720", "video/mp4; codecs=\"avc1.64001F, mp4a.40.2\"", 22},
    {"http://media.test/v/flv", "medium", "video/x-flv", 34},
};

class PeekFetchTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ThreadLib::Initialize(); }
    void SetUp() override { SetProxyConfig(ProxyConfig{}); }
    void TearDown() override { SetProxyConfig(ProxyConfig{}); }

    // Runs PeekHTMLFile on its own thread so a test can act while it is blocked.
    static std::future<int> PeekAsync(CHTMLPeeker& peeker, const std::string& address,
                                      std::string& name) {
        return std::async(std::launch::async,
                          [&peeker, address, &name] { return peeker.PeekHTMLFile(address, name); });
    }

    SiteServer site_;
    test::SiteHostOverride hosts_{site_};
};

TEST_F(PeekFetchTest, YouTubePageSendsTheDesignedRequestAndNamesTheFile) {
    site_.Serve("/watch?v=abc", SiteResponse::Page(test::YouTubeWatchPage("My: clip", kStreams)));
    CYouTubeHTMLPeeker peeker(0);
    std::string name;
    const std::string address = "http://" + hosts_.youTubeHost + "/watch?v=abc";
    ASSERT_EQ(peeker.PeekHTMLFile(address, name), kPeekSucceeded);
    EXPECT_EQ(name, "http://media.test/v/hd?sig=1;22/[YOUTUBE-HD]-My__clip.mp4");

    ASSERT_EQ(site_.Requests().size(), 1u);
    const std::string expected =
        "GET /watch?v=abc HTTP/1.1\nHost: " + hosts_.youTubeHost +
        "\nAccept: */*\nRange: bytes= 0-\nPragma: no-cache\nCache-Control: no-cache\n\n";
    EXPECT_EQ(site_.Requests()[0].raw.substr(0, expected.size()), expected);
}

TEST_F(PeekFetchTest, BodiesAndPageOutcomes) {
    const std::string page = test::YouTubeWatchPage("Clip", kStreams);
    SiteResponse twoSpaces;
    twoSpaces.framing = SiteResponse::Framing::kRaw;
    twoSpaces.headers = {"Transfer-Encoding:  chunked"};
    twoSpaces.body = "10\r\n" + page.substr(0, 16) + "\r\n" +
                     [&] {
                         char size[16];
                         std::snprintf(size, sizeof size, "%zx", page.size() - 16);
                         return std::string(size);
                     }() +
                     "\r\n" + page.substr(16) + "\r\n0\r\n\r\n";
    // A page with a length is gzip only when it says so or its bytes are gzip.
    SiteResponse plain = SiteResponse::Page(page);
    plain.framing = SiteResponse::Framing::kPlainLength;
    plain.headers = {"Content-Type: text/html"};
    SiteResponse gzipUnnamed = plain;
    gzipUnnamed.body = test::GzipBytes(page);
    SiteResponse gzipNamedPlainBytes = SiteResponse::Page(page);
    gzipNamedPlainBytes.framing = SiteResponse::Framing::kPlainLength;
    SiteResponse gzipNamedInCapitals = SiteResponse::Page(page);
    gzipNamedInCapitals.headers = {"CONTENT-ENCODING:  GZIP"};
    SiteResponse longHeader = SiteResponse::Page(page);
    longHeader.headers.push_back("X-Filler: " + std::string(5000, 'a'));
    // The whole header is bounded as each of its lines is.
    const auto filled = [&](int lines, std::size_t bytes) {
        SiteResponse response = SiteResponse::Page(page);
        for (int i = 0; i < lines; ++i) {
            response.headers.push_back("X-Filler-" + std::to_string(i) + ": " +
                                       std::string(bytes, 'f'));
        }
        return response;
    };
    SiteResponse noFraming;
    noFraming.framing = SiteResponse::Framing::kRaw;
    noFraming.body = page;
    SiteResponse hugeLength = SiteResponse::Page(page);
    hugeLength.contentLengthText = "100000000";
    SiteResponse bomb;
    bomb.framing = SiteResponse::Framing::kPlainLength;
    bomb.body = test::GzipBytes(std::string(65 * 1024 * 1024, ' '));
    SiteResponse shortBody = SiteResponse::Page(page);
    shortBody.contentLengthText = "999999";
    SiteResponse slow = SiteResponse::Page(page);
    slow.delayBeforeHeader = 300ms;
    slow.pieceBytes = 100;
    slow.delayBetweenPieces = 5ms;

    struct Case {
        const char* name;
        SiteResponse response;
        int result;
    };
    const Case cases[] = {
        {"GzipWithLength", SiteResponse::Page(page), kPeekSucceeded},
        {"Chunked", SiteResponse::ChunkedPage(page, 700), kPeekSucceeded},
        {"ChunkedTwoSpaces", twoSpaces, kPeekSucceeded},
        {"SlowPeer", slow, kPeekSucceeded},
        {"PlainWithLength", plain, kPeekSucceeded},
        {"GzipBytesWithoutEncoding", gzipUnnamed, kPeekSucceeded},
        {"GzipNamedInCapitals", gzipNamedInCapitals, kPeekSucceeded},
        {"GzipNamedButPlainBytes", gzipNamedPlainBytes, kPeekFailed},
        {"NotFound", SiteResponse::ErrorPage(404, "Not Found"), kPeekPageNotFound},
        {"Gone", SiteResponse::ErrorPage(410, "Gone"), kPeekPageNotFound},
        {"ServerError", SiteResponse::ErrorPage(500, "Internal Server Error"), kPeekFailed},
        {"Forbidden", SiteResponse::ErrorPage(403, "Forbidden"), kPeekFailed},
        {"HeaderLineTooLong", longHeader, kPeekFailed},
        {"ManyHeaderLinesWithinTheBounds", filled(90, 600), kPeekSucceeded},
        {"TooManyHeaderLines", filled(120, 10), kPeekFailed},
        {"HeaderOverTheByteBound", filled(70, 1000), kPeekFailed},
        {"NeitherLengthNorChunks", noFraming, kPeekFailed},
        {"LengthOverTheBound", hugeLength, kPeekFailed},
        {"GzipBomb", bomb, kPeekFailed},
        {"PeerClosesEarly", shortBody, kPeekFailed},
    };
    for (const Case& c : cases) {
        const std::string path = std::string("/watch?v=") + c.name;
        site_.Serve(path, c.response);
        CYouTubeHTMLPeeker peeker(0);
        std::string name;
        EXPECT_EQ(peeker.PeekHTMLFile("http://" + hosts_.youTubeHost + path, name), c.result)
            << c.name;
    }
}

TEST_F(PeekFetchTest, OtherSitesAndMissingContainer) {
    site_.Serve("/video/x1", SiteResponse::ChunkedPage(test::DailyMotionWatchPage(
                                 "Dm clip", "http://m/hd", "http://m/hq", "http://m/sd")));
    site_.Serve("/watch/1/clip/",
                SiteResponse::Page(test::MetaCafeWatchPage("Mc clip", hosts_.metaCafeMediaHost,
                                                           "/m/sd.mp4", "/m/hd.mp4", "k")));
    site_.Serve("/watch/2/bare/", SiteResponse::Page("<title>Bare - Video</title>"));

    CDailyMotionHTMLPeeker dailyMotion;
    std::string name;
    EXPECT_EQ(dailyMotion.PeekHTMLFile("http://" + hosts_.dailyMotionDomain + "/video/x1", name),
              kPeekSucceeded);
    EXPECT_EQ(name, "http://m/hd;22/Dm_clip");

    CMetaCafeHTMLPeeker metaCafe;
    EXPECT_EQ(metaCafe.PeekHTMLFile("http://" + hosts_.metaCafeHost + "/watch/1/clip/", name),
              kPeekSucceeded);
    const std::string media = "http://" + hosts_.metaCafeMediaHost;
    EXPECT_EQ(name, media + "/m/sd.mp4?__gda__=k," + media + "/m/hd.mp4?__gda__=k/Mc_clip_");

    CMetaCafeHTMLPeeker bare;
    EXPECT_EQ(bare.PeekHTMLFile("http://" + hosts_.metaCafeHost + "/watch/2/bare/", name),
              kPeekSucceeded);
    EXPECT_EQ(name, ",/Bare_");

    site_.Serve("/watch?v=nowebm", SiteResponse::Page(test::YouTubeWatchPage("Clip", kStreams)));
    CYouTubeHTMLPeeker webm(1);
    EXPECT_EQ(webm.PeekHTMLFile("http://" + hosts_.youTubeHost + "/watch?v=nowebm", name),
              kPeekFormatUnavailable);

    // A plain peeker parses nothing.
    CHTMLPeeker plain;
    EXPECT_EQ(plain.PeekHTMLFile("http://" + hosts_.youTubeHost + "/watch?v=nowebm", name),
              kPeekFailed);
}

TEST_F(PeekFetchTest, UnreachableHostsFail) {
    CYouTubeHTMLPeeker badPort(0);
    std::string name;
    EXPECT_EQ(badPort.PeekHTMLFile("http://127.0.0.1:99999/watch?v=1", name), kPeekFailed);
    CYouTubeHTMLPeeker noScheme(0);
    EXPECT_EQ(noScheme.PeekHTMLFile("www.example/watch?v=1", name), kPeekFailed);
}

TEST_F(PeekFetchTest, ThroughAProxyTheRequestIsAbsoluteAndAnUnreachableProxyIsReported) {
    site_.Serve("/watch?v=p", SiteResponse::Page(test::YouTubeWatchPage("Clip", kStreams)));
    // The site server answers absolute-form requests as a proxy would.
    SetProxyConfig(ProxyConfig{1, "127.0.0.1", site_.port(), 0, "", ""});
    CYouTubeHTMLPeeker viaProxy(2);
    std::string name;
    ASSERT_EQ(viaProxy.PeekHTMLFile("http://www.elsewhere.test/watch?v=p", name), kPeekSucceeded);
    EXPECT_EQ(name, "http://media.test/v/flv;34/[YOUTUBE]-Clip.flv");
    const test::ReceivedRequest request = site_.Requests().back();
    EXPECT_TRUE(request.absoluteForm);
    EXPECT_EQ(request.target, "http://www.elsewhere.test/watch?v=p");
    EXPECT_EQ(request.Header("Host"), "www.elsewhere.test");

    // A port nobody listens on: take one from the system and give it back.
    uint16_t closedPort = 0;
    {
        SiteServer gone;
        closedPort = gone.port();
    }
    SetProxyConfig(ProxyConfig{1, "127.0.0.1", closedPort, 0, "", ""});
    CYouTubeHTMLPeeker unreachable(0);
    EXPECT_EQ(unreachable.PeekHTMLFile("http://" + hosts_.youTubeHost + "/watch?v=p", name),
              kPeekProxyFailed);
}

// A page server that never ends a header line or a chunk-size line fails the fetch once the
// line passes its limit, long before the page wait would.
TEST_F(PeekFetchTest, LinesThatNeverEndFailTheFetch) {
    const std::string endless(1000, '7');
    const std::string heads[] = {"HTTP/1.1 200 OK\r\nX-Endless: ",
                                 "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"};
    for (const std::string& head : heads) {
        SCOPED_TRACE(head);
        test::ScriptedServer server(test::Script().Write(head).Repeat(endless));
        PageFetch fetch;
        fetch.pageAddress = server.Url("/watch?v=endless");
        auto running = std::async(std::launch::async, [&] { FetchPage(fetch); });
        const bool ended = running.wait_for(kBound) == std::future_status::ready;
        fetch.cancelRequested = 1;
        fetch.http.CancelForGood();
        ASSERT_TRUE(ended) << "still reading an endless line";
        EXPECT_EQ(fetch.page, "");
    }
}

TEST_F(PeekFetchTest, CancelEndsAFetchBlockedInAReceive) {
    site_.Serve("/watch?v=silent", SiteResponse::Silent());
    CYouTubeHTMLPeeker peeker(0);
    std::string name;
    auto result = PeekAsync(peeker, "http://" + hosts_.youTubeHost + "/watch?v=silent", name);
    ASSERT_TRUE(site_.WaitForRequests(1, kBound));
    peeker.Cancel();
    ASSERT_EQ(result.wait_for(kBound), std::future_status::ready);
    EXPECT_EQ(result.get(), kPeekFailed);
}

TEST_F(PeekFetchTest, RegistryCancelsEveryLivePeek) {
    site_.Serve("/watch?v=silent", SiteResponse::Silent());
    site_.Serve("/video/silent", SiteResponse::Silent());
    const std::size_t before = PeekerRegistry::Instance().Count();
    {
        CYouTubeHTMLPeeker youTube(0);
        CDailyMotionHTMLPeeker dailyMotion;
        EXPECT_EQ(PeekerRegistry::Instance().Count(), before + 2);
        std::string name1;
        std::string name2;
        auto first = PeekAsync(youTube, "http://" + hosts_.youTubeHost + "/watch?v=silent", name1);
        auto second =
            PeekAsync(dailyMotion, "http://" + hosts_.dailyMotionDomain + "/video/silent", name2);
        ASSERT_TRUE(site_.WaitForRequests(2, kBound));
        PeekerRegistry::Instance().CancelAll();
        ASSERT_EQ(first.wait_for(kBound), std::future_status::ready);
        ASSERT_EQ(second.wait_for(kBound), std::future_status::ready);
        EXPECT_EQ(first.get(), kPeekFailed);
        EXPECT_EQ(second.get(), kPeekFailed);

        PeekerRegistry::Instance().CancelAllAndClear();
        EXPECT_EQ(PeekerRegistry::Instance().Count(), 0u);
    }  // destructors of peekers already taken out must not touch the registry's lists
    EXPECT_EQ(PeekerRegistry::Instance().Count(), 0u);
}

TEST_F(PeekFetchTest, WaitLimitCancelsAHangingFetch) {
    site_.Serve("/watch?v=silent", SiteResponse::Silent());
    CYouTubeHTMLPeeker peeker(0);
    peeker.waitLimitMs = 200;
    std::string name;
    auto result = PeekAsync(peeker, "http://" + hosts_.youTubeHost + "/watch?v=silent", name);
    ASSERT_EQ(result.wait_for(kBound), std::future_status::ready);
    EXPECT_EQ(result.get(), kPeekFailed);
}

// A fetch stuck where closing the socket cannot reach it (a hung name lookup, say).
std::atomic<bool> hungFetchStarted{false};
std::atomic<bool> releaseHungFetch{false};
std::atomic<bool> hungFetchEnded{false};
void HungFetch(PageFetch& fetch) {
    hungFetchStarted = true;
    while (!releaseHungFetch) {
        std::this_thread::sleep_for(10ms);
    }
    fetch.page = "<meta name=\"title\" content=\"late\">";  // written into its own share only
    hungFetchEnded = true;
}

TEST_F(PeekFetchTest, CancelAbandonsAFetchThatIgnoresTheClosedSocket) {
    std::future<int> result;
    {
        CYouTubeHTMLPeeker peeker(0);
        peeker.fetcher = &HungFetch;
        std::string name;
        result = PeekAsync(peeker, "http://" + hosts_.youTubeHost + "/watch?v=x", name);
        for (int i = 0; i < 3000 && !hungFetchStarted; ++i) {
            std::this_thread::sleep_for(10ms);
        }
        peeker.Cancel();
        ASSERT_EQ(result.wait_for(kBound), std::future_status::ready);
        EXPECT_EQ(result.get(), kPeekFailed);
        EXPECT_FALSE(hungFetchEnded);
    }
    // The peeker is gone; the abandoned thread wakes later and must touch nothing of it.
    releaseHungFetch = true;
    for (int i = 0; i < 3000 && !hungFetchEnded; ++i) {
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(hungFetchEnded);
}

}  // namespace
}  // namespace lumio
