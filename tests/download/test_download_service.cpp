/*
 * Tests for the download service, run against a local SiteServer with a host override so that the
 * site domains it names resolve to that server. Two pure helpers are checked against tables first:
 * PickMetaCafeAddress, which reads a comma-separated key, and DownloadErrorOfAnalysis, which maps
 * analysis results to error codes. The fixture starts a CDownloadService and submits
 * DownloadRequests. It waits on RecordingEvents for a finished or failed outcome, then checks the
 * reported paths and the files left in the temporary folder. The tests expect one request at a
 * time: a second SubmitRequest does not return while the first download runs. Some tests use a
 * service and event record of their own, so their outcomes stay separate from the fixture's.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "core/files/file_naming.h"
#include "core/threads/threadlib.h"
#include "download/download_request.h"
#include "download/download_service.h"
#include "peek/html_peeker.h"
#include "support/recording_events.h"
#include "support/site_server.h"
#include "support/temp_dir.h"

namespace lumio::test {
namespace {

using namespace std::chrono_literals;

// Each row traces how the key's comma-separated entries are picked. With "a,b" the last entry,
// "b", is taken at class 3. With "a," the second entry is empty, so the one before it, "a", is
// taken at class 1. With seven entries only five fill the slots, so "5" is the last one. An empty
// key, or one that is only a comma, gives kAnalysisNoMediaAddress.
TEST(MetaCafeKey, PicksTheLastAddressOrTheOneBeforeIt) {
    struct Case {
        const char* key;
        int result;
        const char* url;
        int qualityClass;
    };
    const Case cases[] = {
        {"a,b", 0, "b", 3},
        {"a,", 0, "a", 1},
        {"a", 0, "a", 3},
        {"", kAnalysisNoMediaAddress, "", 0},
        {",", kAnalysisNoMediaAddress, "", 0},
        {"1,2,3,4,5,6,7", 0, "5", 3},  // the first five addresses
    };
    for (const Case& c : cases) {
        // The slots, url and quality class start empty for every case. A failing key must leave
        // url as "" and the class as 0, and the expected values check exactly that.
        std::array<std::string, 5> slots;
        std::string url;
        int qualityClass = 0;
        EXPECT_EQ(PickMetaCafeAddress(c.key, slots, url, qualityClass), c.result) << c.key;
        EXPECT_EQ(url, c.url) << c.key;
        EXPECT_EQ(qualityClass, c.qualityClass) << c.key;
    }
}

// Every analysis result without a row of its own, here -1, falls back to
// kDownloadErrorConnectionSetup, the same code that kPeekFailed maps to.
TEST(AnalysisFailure, NamesItsReasonForTheWindow) {
    const std::pair<int, int> cases[] = {
        {kPeekFormatUnavailable, kDownloadErrorNoWantedFormat},
        {kAnalysisNoMediaAddress, kDownloadErrorNoMediaAddress},
        {kPeekProxyFailed, kDownloadErrorProxyConnect},
        {kPeekPageNotFound, kDownloadErrorPageNotFound},
        {kPeekFailed, kDownloadErrorConnectionSetup},
        {-1, kDownloadErrorConnectionSetup},
    };
    for (const auto& [analysis, error] : cases) {
        EXPECT_EQ(DownloadErrorOfAnalysis(analysis), error) << analysis;
    }
}

// ThreadLib is initialized before the service starts and uninitialized only after Shutdown. The
// host override is made after the site server exists, so it can point the site domains at it.
class DownloadServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        ThreadLib::Initialize();
        service.Start();
        hosts = std::make_unique<SiteHostOverride>(site);
    }
    void TearDown() override {
        service.Shutdown();
        ThreadLib::Uninitialize();
    }

    // Five connections, five retries and a 100 ms retry wait. The temporary folder holds both the
    // partial file and the output, and name sets only the output file's name.
    std::unique_ptr<DownloadRequest> Request(const std::string& url, const std::string& name) {
        auto request = std::make_unique<DownloadRequest>();
        request->url = url;
        request->tempFolder = temp.path();
        request->outputPath = temp.file(name);
        request->maxConnections = 5;
        request->maxRetries = 5;
        request->retryWaitMs = 100;
        return request;
    }

    // Downloads address on a service of its own, the output named after the address as the
    // download names it; returns what the service reported.
    std::unique_ptr<RecordingEvents> DownloadNamedByAddress(const std::string& address) {
        // The events are returned through a unique_ptr and outlive ownService, which is shut down
        // and destroyed when this function returns. The caller can then read the outcome after the
        // service that wrote it is gone.
        auto own = std::make_unique<RecordingEvents>();
        CDownloadService ownService(*own);
        ownService.Start();
        auto request = Request(address, "unused");
        // The placeholder name from Request is replaced by the name FileNameFromURL derives from
        // the address.
        request->outputPath = JoinPath(temp.path(), FileNameFromURL(address));
        EXPECT_TRUE(ownService.SubmitRequest(std::move(request)));
        EXPECT_TRUE(own->WaitForDownloadOutcome(30s)) << address;
        ownService.Shutdown();
        return own;
    }

    // One response of 400000 bytes in 8192-byte pieces, 100 ms apart, takes 49 pieces, about 4.9
    // s. That leaves the tests time to act while the transfer is still running.
    static SiteResponse Slow(const std::string& bytes) {
        SiteResponse media = SiteResponse::Media(bytes);
        media.pieceBytes = 8192;
        media.delayBetweenPieces = 100ms;
        return media;
    }

    RecordingEvents events;
    TempDir temp;
    SiteServer site;
    std::unique_ptr<SiteHostOverride> hosts;
    // Members are destroyed in reverse order, so the service, declared last, goes before the
    // events it was given a reference to.
    CDownloadService service{events};
};

// A localhost address matches no site host, so the bytes are fetched as they stand and no video
// info is reported.
TEST_F(DownloadServiceTest, AnAddressOfNoSiteIsDownloadedAsItStands) {
    const std::string bytes(100000, 'm');
    site.Serve("/files/clip.mp4", SiteResponse::Media(bytes));
    ASSERT_TRUE(
        service.SubmitRequest(Request(site.Url("/files/clip.mp4", "localhost"), "clip.mp4")));
    ASSERT_TRUE(events.WaitForDownloadOutcome(30s));
    ASSERT_EQ(events.FinishedCalls().size(), 1u);
    EXPECT_EQ(events.FinishedCalls()[0].outputPath, temp.file("clip.mp4"));
    EXPECT_EQ(ReadWholeFile(events.FinishedCalls()[0].tempFilePath), bytes);
    EXPECT_TRUE(events.VideoInfos().empty());
}

// The address is on a site domain, so it is analysed as a page. A media body there fails the
// analysis and is reported with the connection-setup code.
TEST_F(DownloadServiceTest, ANonPageAtASiteAddressFailsTheAnalysis) {
    site.Serve("/video/x", SiteResponse::Media(std::string(100000, 'm')));
    const std::string url = "http://" + hosts->dailyMotionDomain + "/video/x";
    ASSERT_TRUE(service.SubmitRequest(Request(url, "x")));
    ASSERT_TRUE(events.WaitForDownloadOutcome(30s));
    EXPECT_EQ(events.FailedCodes(), std::vector<int>{kDownloadErrorConnectionSetup});
}

// A page without streams fails the same way. The repeated submit shows that a failed analysis does
// not keep the one-request gate closed.
TEST_F(DownloadServiceTest, AnalysisFailureIsReportedAndFreesTheService) {
    site.Serve("/watch?v=x", SiteResponse::Page("<html>no streams</html>"));
    const std::string url = "http://" + hosts->youTubeHost + "/watch?v=x";
    ASSERT_TRUE(service.SubmitRequest(Request(url, "x")));
    ASSERT_TRUE(events.WaitForDownloadOutcome(30s));
    EXPECT_EQ(events.FailedCodes(), std::vector<int>{kDownloadErrorConnectionSetup});
    EXPECT_TRUE(events.VideoInfos().empty());
    // The gate is free again: the next request goes through at once.
    ASSERT_TRUE(service.SubmitRequest(Request(url, "x")));
}

// The second submit runs on its own thread because it is expected to block. After 300 ms it must
// still not have returned while the first download is in progress.
TEST_F(DownloadServiceTest, OneRequestAtATimeAndShutdownRemovesThePartialFile) {
    const std::string bytes(400000, 's');
    site.Serve("/files/slow.mp4", Slow(bytes));
    ASSERT_TRUE(
        service.SubmitRequest(Request(site.Url("/files/slow.mp4", "localhost"), "slow.mp4")));
    ASSERT_TRUE(events.WaitForDownloadProgress(1, 10s));

    std::atomic<bool> secondSubmitted{false};
    std::thread second([&] {
        service.SubmitRequest(Request(site.Url("/files/slow.mp4", "localhost"), "second.mp4"));
        secondSubmitted = true;
    });
    std::this_thread::sleep_for(300ms);
    EXPECT_FALSE(secondSubmitted.load()) << "a second request ran beside the first";

    service.Shutdown();  // stops the job, waits for it, removes what it left
    // The join comes only after Shutdown: the blocked SubmitRequest is expected to return once the
    // service has stopped. Then the folder must be empty.
    second.join();
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(temp.path(), ignored)) {
        ADD_FAILURE() << "left behind: " << entry.path();
    }
    EXPECT_TRUE(events.FinishedCalls().empty());
}

// The partial file is the output name with ".lm#" appended. It is already gone right after Cancel
// returns, so Cancel is expected to wait for the job to end.
TEST_F(DownloadServiceTest, CancelDuringTheDownloadWaitsForTheJobAndCleansUp) {
    site.Serve("/files/slow.mp4", Slow(std::string(400000, 'c')));
    ASSERT_TRUE(
        service.SubmitRequest(Request(site.Url("/files/slow.mp4", "localhost"), "slow.mp4")));
    ASSERT_TRUE(events.WaitForDownloadProgress(1, 10s));
    EXPECT_TRUE(service.Cancel());
    EXPECT_TRUE(service.IsCancelRequested());
    EXPECT_FALSE(std::filesystem::exists(temp.file("slow.mp4.lm#")));
    EXPECT_TRUE(events.FinishedCalls().empty());
    EXPECT_TRUE(events.FailedCodes().empty()) << "a stopped download is no failure";
}

// The hard link gives the outside file a second name in the folder, and a foreign
// "slow(1).mp4.lm#" is planted beside it. With both names taken, the download is expected to
// create "slow(2).mp4.lm#". Only that file may disappear on Cancel, while the outside file, its
// link and the other partial keep their bytes.
TEST_F(DownloadServiceTest, StopWipesOnlyTheFileThisDownloadMade) {
    // Whatever stands at the names a download merely wants belongs to someone else: here a
    // hard link to a file outside and another run's partial file.
    TempDir outside;
    const std::string precious = outside.file("precious.mp4");
    WriteWholeFile(precious, "not ours");
    ASSERT_EQ(::link(precious.c_str(), temp.file("slow.mp4").c_str()), 0);
    WriteWholeFile(temp.file("slow(1).mp4.lm#"), "another run");

    site.Serve("/files/slow.mp4", Slow(std::string(400000, 'c')));
    ASSERT_TRUE(
        service.SubmitRequest(Request(site.Url("/files/slow.mp4", "localhost"), "slow.mp4")));
    ASSERT_TRUE(events.WaitForDownloadProgress(1, 10s));
    EXPECT_TRUE(FileExists(temp.file("slow(2).mp4.lm#"))) << "the partial file is not its own";
    EXPECT_TRUE(service.Cancel());

    EXPECT_EQ(ReadWholeFile(precious), "not ours");
    EXPECT_EQ(ReadWholeFile(temp.file("slow.mp4")), "not ours");
    EXPECT_EQ(ReadWholeFile(temp.file("slow(1).mp4.lm#")), "another run");
    EXPECT_FALSE(FileExists(temp.file("slow(2).mp4.lm#")));
}

// The finished download's name in the temporary folder, without the folder.
std::string FinishedName(const RecordingEvents& events) {
    // The name is whatever follows the last '/'. If there is no '/', rfind gives npos, and npos +
    // 1 wraps to 0, so the whole path is returned. Unless there is exactly one finished call, the
    // result is empty.
    const auto calls = events.FinishedCalls();
    return calls.size() == 1 ? calls[0].tempFilePath.substr(calls[0].tempFilePath.rfind('/') + 1)
                             : std::string();
}

// The first address is answered with a Content-Disposition name of 300 'x' plus ".webm". The
// second address itself ends in a 300-character extension. Each file name must stay within
// kMaxFileNameBytes and still keep its extension, whole in the first case and in part in the
// second, checked by "xxxx".
TEST_F(DownloadServiceTest, LongNamesFromTheServerStillFitAFileName) {
    const std::string bytes(50000, 'n');
    const std::string longText(300, 'x');
    SiteResponse named = SiteResponse::Media(bytes, "video/webm");
    named.headers.push_back("Content-Disposition: attachment; filename=" + longText + ".webm");
    site.Serve("/files/clip.mp4", named);
    site.Serve("/files/clip." + longText, SiteResponse::Media(bytes, "video/webm"));
    // The server's own name, or the address's, each with its extension kept (in part).
    const std::pair<std::string, std::string> cases[] = {
        {site.Url("/files/clip.mp4", "localhost"), ".webm"},
        {site.Url("/files/clip." + longText, "localhost"), "xxxx"}};
    for (const auto& [address, extension] : cases) {
        const auto downloaded = DownloadNamedByAddress(address);
        const RecordingEvents& events = *downloaded;
        EXPECT_TRUE(events.FailedCodes().empty()) << address;
        ASSERT_EQ(events.FinishedCalls().size(), 1u) << address;
        EXPECT_EQ(ReadWholeFile(events.FinishedCalls()[0].tempFilePath), bytes);
        const std::string name = FinishedName(events);
        // The temporary file's name must begin with this fixed prefix and a dot, whatever the
        // server names the file.
        EXPECT_EQ(name.rfind("RorurezaVirIduzErod.", 0), 0u) << name;
        EXPECT_LE(name.size(), kMaxFileNameBytes);
        EXPECT_NE(name.find(extension), std::string::npos) << name;
        std::string directory, outputName;
        SplitPath(events.FinishedCalls()[0].outputPath, directory, outputName);
        EXPECT_LE(outputName.size(), kMaxFileNameBytes);
        EXPECT_NE(outputName.find(extension), std::string::npos) << outputName;
        std::filesystem::remove(events.FinishedCalls()[0].tempFilePath);
    }
}

// The stray bytes are 0xAA, which is not valid UTF-8. The paths start with "." or "..", and "/go"
// redirects to one of them. Every file reported must sit directly in the temporary folder under a
// name that is not empty, "." or "..".
TEST_F(DownloadServiceTest, NoAddressNamesTheDownloadFolderItself) {
    // A dot and bytes that are no UTF-8 once fitted to an empty name (or "."): the output path
    // was the folder itself, and the finished file went to the root folder.
    const std::string stray(40, '\xaa');
    const std::string bytes(50000, 'h');
    for (const std::string& path : {"/." + stray, "/.." + stray}) {
        site.Serve(path, SiteResponse::Media(bytes, "video/webm"));
    }
    SiteResponse redirect;
    redirect.statusLine = "HTTP/1.1 302 Found";
    redirect.framing = SiteResponse::Framing::kPlainLength;
    redirect.headers = {"Location: " + site.Url("/." + stray, "localhost")};
    site.Serve("/go", redirect);
    for (const std::string& path : {"/." + stray, "/.." + stray, std::string("/go")}) {
        const auto reported = DownloadNamedByAddress(site.Url(path, "localhost"));
        ASSERT_EQ(reported->FinishedCalls().size(), 1u) << path;
        const auto finished = reported->FinishedCalls()[0];
        EXPECT_TRUE(ReadWholeFile(finished.tempFilePath) == bytes) << finished.tempFilePath;
        for (const std::string& file : {finished.tempFilePath, finished.outputPath}) {
            std::string directory, name;
            SplitPath(file, directory, name);
            EXPECT_EQ(directory, temp.path() + "/") << file;
            EXPECT_FALSE(name.empty() || name == "." || name == "..") << file;
        }
        std::filesystem::remove(finished.tempFilePath);
    }
}

// The title holds U+202E, a format character. The expected output name is the title without it,
// with the site prefix and the stream's ".mp4" extension.
TEST_F(DownloadServiceTest, FormatCharactersNeverReachAName) {
    site.Serve("/media/clip.mp4", SiteResponse::Media(std::string(1000, 'f')));
    site.Serve("/watch?v=rlo", SiteResponse::Page(YouTubeWatchPage(
                                   "clip\u202Egnp.exe",
                                   {{site.Url("/media/clip.mp4"), "medium", "video/mp4", 18}})));
    ASSERT_TRUE(
        service.SubmitRequest(Request("http://" + hosts->youTubeHost + "/watch?v=rlo", "x")));
    ASSERT_TRUE(events.WaitForDownloadOutcome(30s));
    ASSERT_EQ(events.FinishedCalls().size(), 1u);
    EXPECT_EQ(events.FinishedCalls()[0].outputPath, temp.file("[YOUTUBE]-clipgnp.exe.mp4"));
}

// The stream a user picks by its tag is downloaded whatever the output format asks for; a list
// request reports every stream with the size its address tells and downloads nothing.
TEST_F(DownloadServiceTest, APickedStreamIsDownloadedAndAListRequestDownloadsNothing) {
    // The address's clen parameter gives this stream its listed size of 3000. The other stream's
    // address carries only lclen, and it is listed with -1, meaning no size.
    site.Serve("/media/hd.mp4?clen=3000&x=1", SiteResponse::Media(std::string(3000, 'h')));
    site.Serve("/media/sd.webm?lclen=1", SiteResponse::Media(std::string(2000, 'w'), "video/webm"));
    site.Serve("/watch?v=pick",
               SiteResponse::Page(YouTubeWatchPage(
                   "Pick", {{site.Url("/media/hd.mp4?clen=3000&x=1"), "hd720", "video/mp4", 22},
                            {site.Url("/media/sd.webm?lclen=1"), "medium", "video/webm", 43}})));
    const std::string page = "http://" + hosts->youTubeHost + "/watch?v=pick";
    // Each run uses a fresh service and event record, so the media requests the site counts belong
    // only to the runs made so far.
    const auto run = [&](int tag, bool streamsOnly) {
        auto own = std::make_unique<RecordingEvents>();
        CDownloadService ownService(*own);
        ownService.Start();
        auto request = Request(page, "x");
        request->outputFormat = 0;  // MP4: the designed choice is tag 22
        request->streamTag = tag;
        request->streamsOnly = streamsOnly;
        EXPECT_TRUE(ownService.SubmitRequest(std::move(request)));
        EXPECT_TRUE(own->WaitForDownloadOutcome(30s));
        ownService.Shutdown();
        return own;
    };

    // A list request reports kDownloadErrorStreamsListed through the failure path, along with one
    // video info holding both streams. It asks for no "/media/" address at all.
    const auto listed = run(0, true);
    EXPECT_EQ(listed->FailedCodes(), std::vector<int>{kDownloadErrorStreamsListed});
    ASSERT_EQ(listed->VideoInfos().size(), 1u);
    const std::vector<StreamSummary> expected = {{22, "mp4", "720p", 3000},
                                                 {43, "webm", "360p", -1}};
    EXPECT_EQ(listed->VideoInfos()[0].streams, expected);
    const auto mediaAsked = [&] {
        int count = 0;
        for (const auto& request : site.Requests()) {
            count += request.path.rfind("/media/", 0) == 0 ? 1 : 0;
        }
        return count;
    };
    EXPECT_EQ(mediaAsked(), 0);

    // Tag 43 is downloaded even though output format 0 would choose tag 22, and the output takes
    // the stream's ".webm" extension.
    const auto picked = run(43, false);
    ASSERT_EQ(picked->FinishedCalls().size(), 1u);
    EXPECT_EQ(ReadWholeFile(picked->FinishedCalls()[0].tempFilePath), std::string(2000, 'w'));
    EXPECT_EQ(picked->FinishedCalls()[0].outputPath, temp.file("[YOUTUBE]-Pick.webm"));
    std::filesystem::remove(picked->FinishedCalls()[0].tempFilePath);

    // Tag 37 is on no stream, so there is no media address to fetch.
    const auto missing = run(37, false);
    EXPECT_EQ(missing->FailedCodes(), std::vector<int>{kDownloadErrorNoMediaAddress});
}

}  // namespace
}  // namespace lumio::test
