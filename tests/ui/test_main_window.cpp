/*
 * Tests the main download window through a FakeView. Each fixture builds a window bound to the
 * view and hands it, via OnTaskFact, the facts an engine would send. It then pumps the view's
 * posted work on the test thread before reading what the view recorded. The thread library is
 * initialised before the window in SetUp and torn down after each test. Only the last test
 * attaches a real TaskEngine, with a local SiteServer serving a page and a throttled media file,
 * to show that a running task keeps the request it started with.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

#include "core/files/file_naming.h"
#include "core/threads/threadlib.h"
#include "engine/task_engine.h"
#include "fake_view.h"
#include "support/site_server.h"
#include "support/temp_dir.h"
#include "ui/main_window.h"

namespace lumio::test {
namespace {

class MainWindowTest : public ::testing::Test {
protected:
    // The thread library is started ahead of the window's initialisation. The final Pump drains
    // what that and the setters posted, so each test begins with an empty queue.
    void SetUp() override {
        ThreadLib::Initialize();
        window.Initialize();
        window.SetSaveDirectory(saveDir.path());
        window.SetTempDownloadFolder(tempDir.path());
        view.Pump();
    }
    void TearDown() override { ThreadLib::Uninitialize(); }

    // A task started as START starts one (no engine attached: the facts come from the test).
    void StartFollowing(int format) {
        window.SetOutputFormatIndex(format);
        window.SetUrl("http://www.youtube.com/watch?v=abcdefghijk");
        ASSERT_TRUE(window.Start());
        view.Pump();
    }

    // Hands the window one fact of the task it follows, as the engine would.
    void Report(TaskFact::Variant what) {
        // Every fact carries task 0; the pump afterwards makes the window's posted reactions
        // visible in the view.
        window.OnTaskFact({.task = 0, .what = std::move(what)});
        view.Pump();
    }

    // view is declared before window because the window is constructed with a reference to it, and
    // members are built in declaration order.
    FakeView view;
    CLumioDownloaderDlg window{view};
    TempDir saveDir;
    TempDir tempDir;
};

TEST_F(MainWindowTest, DownloadProgressShowsTimeAndPercent) {
    struct Case {
        int64_t length;
        uint64_t downloaded;
        uint32_t elapsed;
        const char* pane;
        int percent;
        bool downloadingLine;
    };
    // 3725 s is 1 h 2 min 5 s, shown as 01:02:05, and 500 of 1000 gives 50 percent with the
    // Downloading line kept. Hours are not capped at two digits: 360000 s shows as 100:00:00. More
    // bytes than the length shows 100, and a negative length shows 0 percent while still
    // downloading.
    const Case cases[] = {
        {1000, 500, 3725, "Download Time: 01:02:05", 50, true},
        {1000, 1000, 360000, "Download Time: 100:00:00", 100, false},
        {0, 1, 1, "Download Time: 00:00:01", 100, false},  // a length of 0 counts as 1
        {1000, 2000, 0, "Download Time: 00:00:00", 100, false},
        {-9, 4096, 2, "Download Time: 00:00:02", 0, true},  // chunked: size unknown
    };
    for (const Case& c : cases) {
        // Cleared so StatusLine reflects only this case's report.
        view.statusLines.clear();
        DownloadProgress progress;
        progress.contentLength = c.length;
        progress.downloaded = c.downloaded;
        progress.elapsedSeconds = c.elapsed;
        Report(ProgressFact{progress, ProgressPercent(double(c.downloaded), double(c.length))});
        EXPECT_EQ(view.panes[kDownloadTimePane], c.pane);
        EXPECT_EQ(view.percent, c.percent);
        EXPECT_EQ(view.StatusLine() == "Downloading ...", c.downloadingLine) << c.pane;
    }
}

TEST_F(MainWindowTest, SuccessLineCutsLongNamesAt38Characters) {
    // A 37-character name is shown as it is. From 38 characters, the first 38 are kept and "..."
    // is appended, so the 38-character name only gains the dots and the 44-character one loses its
    // last six.
    const std::string name37(33, 'a');  // + ".mp4" = 37 characters
    const std::string name38(34, 'b');
    struct Case {
        std::string file;
        std::string shown;
    };
    const Case cases[] = {
        {name37 + ".mp4", name37 + ".mp4"},
        {name38 + ".mp4", name38 + ".mp4..."},
        {std::string(40, 'c') + ".flv", std::string(38, 'c') + "..."},
    };
    for (const Case& c : cases) {
        Report(FinishedFact{.path = saveDir.file(c.file), .converted = true});
        EXPECT_EQ(view.StatusLine(), "Success. Video <" + c.shown + " > is Ready.");
        EXPECT_EQ(window.OutputFile(), c.file);
        EXPECT_EQ(window.FinishedFilePath(), saveDir.file(c.file));
        EXPECT_TRUE(view.openEnabled);
        EXPECT_EQ(view.results.back(), true);
    }
}

TEST_F(MainWindowTest, VideoInfoSetsStatusQualityAndTitle) {
    struct Case {
        bool namesQuality;
        int row;
        int format;
        const char* status;
        const char* label;
        const char* title;
    };
    // Rows 0 to 4 give labels 240P to 1080P and one status text per row. With namesQuality set,
    // rows 0 and 3 prefix the title with a quality name, while row 4 with format 10 leaves it
    // bare.
    const Case cases[] = {
        {false, 0, 0, "Normal Quality Video Available!", "[240P]", "T"},
        {false, 1, 0, "High Quality Video Available!", "[360P]", "T"},
        {false, 2, 0, "High Quality Video Available!", "[480P]", "T"},
        {false, 3, 0, "High Definition Video Available!", "[720P]", "T"},
        {false, 4, 0, "Best Quality Video Available!", "[1080P]", "T"},
        {true, 0, 9, "Normal Quality Video Available!", "[240P]", "[Normal Quality]: T"},
        {true, 3, 0, "High Definition Video Available!", "[720P]", "[High Definition ]: T"},
        {true, 4, 10, "Best Quality Video Available!", "[1080P]", "T"},
    };
    for (const Case& c : cases) {
        StartFollowing(c.format);
        Report(AnalysedFact{{.title = "T", .qualityRow = c.row, .namesQuality = c.namesQuality}});
        EXPECT_EQ(view.StatusLine(), c.status);
        EXPECT_EQ(view.quality, c.label);
        EXPECT_EQ(view.title, c.title);
    }
    // The values kept are those of the last case, row 4.
    Report(AnalysedFact{{.title = "Other", .qualityRow = -1}});  // status and label stay
    EXPECT_EQ(view.quality, "[1080P]");
    EXPECT_EQ(view.title, "Other");
}

TEST_F(MainWindowTest, FailureReasonsSelectTheStatusText) {
    using R = FailureReason;
    struct Case {
        FailureReason reason;
        int format;
        const char* status;  // nullptr: unchanged
    };
    // Some reasons share a text: host rejected and unauthorised, and both proxy failures.
    // kNoWantedFormat names WebM for format 1 but leaves format 3's status untouched.
    const Case cases[] = {
        {R::kConnectionSetup, 0, "The connection can not be set up!"},
        {R::kUrlNotAvailable, 0, "The URL is not available!"},
        {R::kHostRejected, 0, "The Host rejected your downloading!"},
        {R::kUnauthorized, 0, "The Host rejected your downloading!"},
        {R::kProxyConnect, 0, "Proxy Server connect failed!"},
        {R::kProxyAuth, 0, "Proxy Server connect failed!"},
        {R::kNoWantedFormat, 1, "There is NO available WebM for this YouTube Video."},
        {R::kNoWantedFormat, 3, nullptr},
        {R::kConvertFailed, 0, "Converting failed by missing or unsupported codec!"},
        {R::kNoMediaAddress, 0, "Unable to find the video URL for downloading!"},
        {R::kFileWrite, 0, "The file can not be written: the disk is full or not writable!"},
        {R::kCertificate, 0, "The server's certificate can not be verified!"},
        {R::kSecureSetup, 0, "The secure connection can not be set up!"},
        {R::kPageNotFound, 0, "The video page was not found."},
        {R::kNotMedia, 0,
         "This address is neither a video page of a supported site nor a media file."},
    };
    for (const Case& c : cases) {
        // Each case starts anew and analyses row 0, so an unchanged status reads as the Normal
        // Quality line.
        StartFollowing(0);
        Report(AnalysedFact{{.title = "T", .qualityRow = 0}});
        Report(FailedFact{.reason = c.reason, .outputFormat = c.format});
        EXPECT_EQ(view.StatusLine(), c.status ? c.status : "Normal Quality Video Available!")
            << int(c.reason);
        EXPECT_EQ(view.panes[kDownloadTimePane], "Download Time: N/A");
        EXPECT_EQ(view.button, "START");
        EXPECT_TRUE(window.IsIdle());
        EXPECT_FALSE(window.IsConverting());
        EXPECT_TRUE(view.inputsEnabled);
        EXPECT_FALSE(view.results.back());
    }
}

// The three ways a finished download or conversion can end without its file, and the phase
// texts on the way.
TEST_F(MainWindowTest, PlacingTheResultShowsEachStep) {
    // Format 9 with convertNext goes through both phase texts. A 10-of-10 conversion at 100
    // percent then ends converting and leaves the window idle.
    StartFollowing(9);
    Report(DownloadedFact{.convertNext = true});
    Report(ConversionStartedFact{});
    EXPECT_EQ(view.statusLines.back(), "Converting ...");
    EXPECT_EQ(view.statusLines[view.statusLines.size() - 2], "Download Completed");
    EXPECT_TRUE(window.IsConverting());
    Report(
        ConvertingFact{.progress = {.done = 10, .total = 10, .elapsedSeconds = 3}, .percent = 100});
    EXPECT_EQ(view.StatusLine(), "Converting Completed.");
    EXPECT_TRUE(view.panes[kConvertTimePane].ends_with(" 00:00:03"));
    EXPECT_TRUE(window.IsIdle());

    StartFollowing(13);
    // Both of these failures end with a false result rather than a status change alone.
    Report(FailedFact{.reason = FailureReason::kCannotConvert});
    EXPECT_EQ(view.StatusLine(), "This video can't be converted to the selected format!");
    EXPECT_FALSE(view.results.back());
    EXPECT_TRUE(window.IsIdle());

    StartFollowing(0);
    Report(FailedFact{.reason = FailureReason::kSaveFolderMissing});
    EXPECT_NE(view.StatusLine().find("The system cannot find the path."), std::string::npos);
    EXPECT_FALSE(view.results.back());

    // An unconverted finish reports only after its pause, hence ElapsePauses. It then shows a zero
    // convert time and 100 percent.
    StartFollowing(0);
    Report(FinishedFact{.path = saveDir.file("a.mp4"), .converted = false});
    view.ElapsePauses();
    EXPECT_EQ(view.panes[kConvertTimePane], "Convert Time: 00:00:00");
    EXPECT_EQ(view.percent, 100);
    EXPECT_TRUE(view.results.back());
    EXPECT_TRUE(window.IsIdle());
}

// A download saved as it is ends in the window only once the window has held its busy state
// for the designed pause after the move; STOP meanwhile has nothing left to stop. A converted
// file's end shows at once.
TEST_F(MainWindowTest, TheEndOfASavedDownloadShowsAfterThePause) {
    StartFollowing(0);
    const std::size_t linesBefore = view.statusLines.size();
    window.OnTaskFact({.task = 0, .what = FinishedFact{.path = saveDir.file("a.mp4")}});
    view.Pump();
    // Exactly one pause of kSavedFinishPause (100 ms) is asked for, and no result is reported
    // until it elapses.
    EXPECT_EQ(view.pauses, std::vector<std::chrono::milliseconds>{kSavedFinishPause});
    EXPECT_EQ(kSavedFinishPause, std::chrono::milliseconds(100));
    EXPECT_FALSE(window.IsIdle());
    EXPECT_TRUE(view.results.empty());
    // Start/stop during the pause adds no status line and leaves the button enabled. The success
    // still arrives afterwards, and OnStopped is never called.
    window.OnStartStop();
    view.Pump();
    EXPECT_EQ(view.statusLines.size(), linesBefore) << view.StatusLine();
    EXPECT_TRUE(view.buttonEnabled);

    view.ElapsePauses();
    EXPECT_EQ(view.StatusLine(), "Success. Video <a.mp4 > is Ready.");
    EXPECT_EQ(view.percent, 100);
    EXPECT_EQ(view.results, std::vector<bool>{true});
    EXPECT_TRUE(window.IsIdle());
    EXPECT_EQ(view.stops, 0);

    // A converted finish asks for no second pause, so pauses stays at one and its result comes at
    // once.
    StartFollowing(9);
    Report(FinishedFact{.path = saveDir.file("a.avi"), .converted = true});
    EXPECT_EQ(view.pauses.size(), 1u);
    EXPECT_EQ(view.results, (std::vector<bool>{true, true}));
}

TEST_F(MainWindowTest, SaveDirectoryCheckCreatesOrExplains) {
    WriteWholeFile(saveDir.file("file"), "x");
    struct Case {
        std::string path;
        bool usable;
        const char* message;  // part of the message box
    };
    // The trailing-slash path is created with its intermediate folders. An existing file fails
    // with "The directory exists.", a path under that file cannot be found, and an empty path is
    // accepted without a message.
    const Case cases[] = {
        {saveDir.path(), true, nullptr},
        {saveDir.file("new/deeper/"), true, nullptr},
        {saveDir.file("a*b"), false, "not allowed"},
        {"videos", false, "The directory was set to a relative path."},
        {saveDir.file("file"), false, "The directory exists."},
        {saveDir.file("file/sub"), false, "The system cannot find the path."},
        {"", true, nullptr},
    };
    for (const Case& c : cases) {
        view.errors.clear();
        EXPECT_EQ(window.ValidateSaveDirectory(c.path), c.usable) << c.path;
        if (c.message == nullptr) {
            EXPECT_TRUE(view.errors.empty()) << c.path;
        } else {
            ASSERT_EQ(view.errors.size(), 1u) << c.path;
            EXPECT_NE(view.errors[0].find("Check Directory Name: "), std::string::npos);
            EXPECT_NE(view.errors[0].find(c.message), std::string::npos) << view.errors[0];
        }
    }
    EXPECT_TRUE(std::filesystem::is_directory(saveDir.file("new/deeper")));
}

TEST_F(MainWindowTest, StartRefusesBadInputWithoutSubmitting) {
    window.SetUrl("ftp://example.invalid/clip.mp4");
    EXPECT_FALSE(window.Start());
    ASSERT_EQ(view.errors.size(), 1u);
    EXPECT_NE(view.errors[0].find("NOT a valid YouTube"), std::string::npos);
    // The empty folder is checked on a second Start after the URL failed; after pumping, the
    // window is still idle with inputs enabled.
    window.SetSaveDirectory("");
    EXPECT_FALSE(window.Start());
    EXPECT_NE(view.errors.back().find("Please enter/select a specific directory."),
              std::string::npos);
    view.Pump();
    EXPECT_TRUE(window.IsIdle());
    EXPECT_TRUE(view.inputsEnabled);
}

// The window hands the engine a complete request: fields edited while the task runs reach
// only the next one.
TEST_F(MainWindowTest, FieldsEditedDuringATaskChangeNothingOfIt) {
    SiteServer site;
    const SiteHostOverride hosts(site);
    const std::string bytes(200000, 'v');
    SiteResponse media = SiteResponse::Media(bytes);
    // 16384-byte pieces every 50 ms spread the 200000 bytes over 13 pieces, about 0.6 s, leaving
    // time to edit fields mid-task.
    media.pieceBytes = 16384;
    media.delayBetweenPieces = std::chrono::milliseconds(50);
    site.Serve("/media/clip.mp4", media);
    site.Serve("/watch?v=abc",
               SiteResponse::Page(YouTubeWatchPage(
                   "Fixed", {{site.Url("/media/clip.mp4"), "hd720", "video/mp4", 22}})));
    TempDir otherDir;
    {
        // This format-0 task is not to be converted; reaching the converter records a test
        // failure.
        TaskEngine engine([](const std::string&, const std::string&, const OutputProfile&) {
            ADD_FAILURE() << "the task was not to be converted";
            return ConvertOutcome{14};
        });
        window.AttachEngine(engine);
        engine.Start();
        window.SetOutputFormatIndex(0);
        window.SetUrl("http://" + hosts.youTubeHost + "/watch?v=abc");
        ASSERT_TRUE(window.Start());
        // Fields are edited only once two requests have reached the site, so the task is already
        // under way.
        ASSERT_TRUE(site.WaitForRequests(2, std::chrono::seconds(10)));
        window.SetOutputFormatIndex(12);
        window.SetSaveDirectory(otherDir.path());
        window.SetUrl("http://" + hosts.youTubeHost + "/watch?v=other");
        // Polls up to 3000 × 10 ms = 30 s, elapsing pauses each turn because a saved download
        // reports its end only after its pause.
        for (int i = 0; i < 3000 && view.results.empty(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            view.ElapsePauses();
        }
        // Detached while the engine still exists, before its scope closes.
        window.DetachEngine();
    }
    ASSERT_EQ(view.results, std::vector<bool>{true}) << view.StatusLine();
    // Name, folder and bytes all come from the first request: hd720 media titled Fixed, saved in
    // saveDir, while the edited folder stays empty.
    EXPECT_EQ(window.FinishedFilePath(), saveDir.file("[YOUTUBE-HD]-Fixed.mp4"));
    EXPECT_EQ(ReadWholeFile(window.FinishedFilePath()), bytes);
    EXPECT_TRUE(std::filesystem::is_empty(otherDir.path()));
}

}  // namespace
}  // namespace lumio::test
