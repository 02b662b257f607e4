// lumio-cli with several addresses, the task store behind them, and a second program at once.

#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <future>
#include <string>
#include <vector>

#include "cli_process.h"
#include "convert/media_tools.h"
#include "support/site_server.h"
#include "support/temp_dir.h"

namespace lumio::test {
namespace {

// Splits text at each '\n' and keeps only the pieces that end in one, so "a\nb" gives {"a"} and an
// empty text gives an empty vector; CLI output ends its lines, so nothing is lost.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        lines.push_back(text.substr(start, end - start));
    }
    return lines;
}

class CliBatchTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The clip is read once per test and every served video uses these bytes, so downloaded
        // files can be compared with it byte for byte.
        clipBytes_ = ReadWholeFile(SharedClip(ClipKind::kMp4, 2));
        ASSERT_FALSE(clipBytes_.empty()) << "ffmpeg could not make the test clip";
        // Built only after the clip check passes; ServeVideo reads youTubeHost from it, so it must
        // exist before any video is served.
        hosts_ = std::make_unique<SiteHostOverride>(site_);
    }

    // A watch page of its own for id, its one stream served by the same server.
    std::string ServeVideo(const std::string& id, SiteResponse media) {
        // A separate media path per id lets MediaRequested tell which video's stream was fetched.
        const std::string mediaPath = "/media/" + id + ".mp4";
        site_.Serve(mediaPath, std::move(media));
        site_.Serve("/watch?v=" + id,
                    SiteResponse::Page(YouTubeWatchPage(
                        "Video " + id, {{site_.Url(mediaPath), "medium", "video/mp4", 18}})));
        // The address uses the overridden YouTube host, not site_.Url, so the CLI treats it as a
        // watch page.
        return "http://" + hosts_->youTubeHost + "/watch?v=" + id;
    }
    // Sends the clip in 4096-byte pieces 150 ms apart, so a run lasts long enough to be caught
    // mid-download: a 40,960-byte clip is ten pieces, about 1.5 s.
    SiteResponse Slow() const {
        SiteResponse slow = SiteResponse::Media(clipBytes_);
        slow.pieceBytes = 4096;
        slow.delayBetweenPieces = std::chrono::milliseconds(150);
        return slow;
    }
    // True once any received request names this id's media path, which tests take as the sign that
    // a run is downloading.
    bool MediaRequested(const std::string& id) const {
        for (const ReceivedRequest& request : site_.Requests()) {
            if (request.path == "/media/" + id + ".mp4") {
                return true;
            }
        }
        return false;
    }

    SiteServer site_;
    std::unique_ptr<SiteHostOverride> hosts_;
    TempDir saveDir_, listDir_;
    std::string clipBytes_;
};

TEST_F(CliBatchTest, SeveralAddressesEachEndTheirWayAndTheExitStatusSaysIfAnyFailed) {
    const std::string one = ServeVideo("one", SiteResponse::Media(clipBytes_));
    const std::string two = ServeVideo("two", SiteResponse::Media(clipBytes_));
    const std::string list = listDir_.file("list.txt");
    // The list has a comment line, an empty line, the second address padded with spaces and
    // followed by a comment, and one line that is not an address; only that last line should
    // produce an error.
    WriteWholeFile(list, "# my videos\n\n  " + two + "   # the second\nnot an address\n");

    const CliResult result =
        RunCli({"-q", "-o", saveDir_.path(), "-f", "0", "-j", "2", one, "-i", list});
    // One failed entry makes the exit status 1 even though both downloads succeeded.
    EXPECT_EQ(result.exitCode, 1) << result.err;
    EXPECT_EQ(
        Lines(result.err),
        std::vector<std::string>{
            "not an address: The URL is NOT a valid YouTube video page URL. Please try again"})
        << result.err;
    // With -q, stdout holds one saved path per finished download.
    const std::vector<std::string> paths = Lines(result.out);
    ASSERT_EQ(paths.size(), 2u) << result.out;
    for (const std::string& path : paths) {
        EXPECT_EQ(ReadWholeFile(path), clipBytes_) << path;
    }

    const CliResult good =
        RunCli({"-q", "-o", saveDir_.path(), "-f", "0", "-i", list, "--limit-rate", "0"});
    // The bad list line fails on every run that reads the list.
    EXPECT_EQ(good.exitCode, 1) << "the list's bad line still fails";
    const CliResult both = RunCli({"-q", "-o", saveDir_.path(), "-f", "0", one, two});
    EXPECT_EQ(both.exitCode, 0) << both.err;

    const CliResult listing = RunCli({"--list"});
    ASSERT_EQ(listing.exitCode, 0) << listing.err;
    EXPECT_NE(listing.out.find("finished    100%  " + paths[0]), std::string::npos) << listing.out;
}

TEST_F(CliBatchTest, ASecondRunOfTheSameTaskSaysItIsRunningAndKeepPausesForTheNextRun) {
    const std::string url = ServeVideo("slow", Slow());
    const std::vector<std::string> command = {"-q",     "-o", saveDir_.path(), "-f", "0",
                                              "--keep", url};
    // The first run's kill condition: it gets SIGTERM only after the second run returns, so the
    // second always meets it still running.
    std::atomic<bool> secondEnded{false};
    auto first = std::async(std::launch::async, [&] {
        return RunCli(
            command, [&] { return secondEnded.load(); }, SIGTERM);
    });
    // Once the first run fetches its media, the second finds the task taken.
    while (!MediaRequested("slow")) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const CliResult second = RunCli(command);
    secondEnded = true;
    const CliResult interrupted = first.get();
    EXPECT_EQ(second.exitCode, 1);
    EXPECT_NE(second.err.find("already running in another Lumio program"), std::string::npos)
        << second.err;
    // A run ended by a signal exits with 128 plus the signal number.
    EXPECT_EQ(interrupted.exitCode, 128 + SIGTERM) << interrupted.err;
    const std::string listing = RunCli({"--list"}).out;
    // With --keep the interrupted task stays in the store as paused.
    EXPECT_NE(listing.find("paused"), std::string::npos) << listing;

    const CliResult again = RunCli({"-q", "-o", saveDir_.path(), "-f", "0", url});
    ASSERT_EQ(again.exitCode, 0) << again.err;
    EXPECT_EQ(ReadWholeFile(CliResult::LastLine(again.out)), clipBytes_);
    // An unchanged number of listed tasks shows the run reused the paused task instead of adding
    // one.
    EXPECT_EQ(Lines(RunCli({"--list"}).out).size(), Lines(listing).size())
        << "the same command continued the same task";
}

TEST_F(CliBatchTest, ResumeContinuesTheStoredUnfinishedTasks) {
    const std::string url = ServeVideo("later", Slow());
    const CliResult interrupted = RunCli(
        {"-q", "-o", saveDir_.path(), "-f", "0", "--keep", url},
        [&] { return MediaRequested("later"); }, SIGINT);
    ASSERT_EQ(interrupted.exitCode, 128 + SIGINT) << interrupted.err;
    // With no address given, --resume picks up the task stored by the interrupted run.
    const CliResult resumed = RunCli({"-q", "--resume"});
    ASSERT_EQ(resumed.exitCode, 0) << resumed.err;
    EXPECT_EQ(ReadWholeFile(CliResult::LastLine(resumed.out)), clipBytes_);
    const CliResult nothingLeft = RunCli({"-q", "--resume"});
    EXPECT_EQ(nothingLeft.exitCode, 0);
    // Nothing is left unfinished, so the second --resume downloads nothing and prints no path.
    EXPECT_TRUE(nothingLeft.out.empty());
}

}  // namespace
}  // namespace lumio::test
