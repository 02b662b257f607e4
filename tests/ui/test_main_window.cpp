#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

#include "convert/convert_service.h"
#include "convert/convert_state.h"
#include "core/file_naming.h"
#include "core/threadlib.h"
#include "download/download_request.h"
#include "download/download_service.h"
#include "fake_view.h"
#include "support/site_server.h"
#include "support/temp_dir.h"
#include "ui/main_window.h"

namespace lumio::test {
namespace {

class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ThreadLib::Initialize();
        window.Initialize();
        window.SetSaveDirectory(saveDir.path());
        window.SetTempDownloadFolder(tempDir.path());
        view.Pump();
    }
    void TearDown() override { ThreadLib::Uninitialize(); }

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
    const Case cases[] = {
        {1000, 500, 3725, "Download Time: 01:02:05", 50, true},
        {1000, 1000, 360000, "Download Time: 100:00:00", 100, false},
        {0, 1, 1, "Download Time: 00:00:01", 100, false},  // a length of 0 counts as 1
        {1000, 2000, 0, "Download Time: 00:00:00", 100, false},
        {-9, 4096, 2, "Download Time: 00:00:02", 0, true},  // chunked: size unknown
    };
    for (const Case& c : cases) {
        view.statusLines.clear();
        DownloadProgress progress;
        progress.contentLength = c.length;
        progress.downloaded = c.downloaded;
        progress.elapsedSeconds = c.elapsed;
        window.PostDownloadProgress(progress);
        view.Pump();
        EXPECT_EQ(view.panes[kDownloadTimePane], c.pane);
        EXPECT_EQ(view.percent, c.percent);
        EXPECT_EQ(view.StatusLine() == "Downloading ...", c.downloadingLine) << c.pane;
    }
}

TEST_F(MainWindowTest, SuccessLineCutsLongNamesAt38Characters) {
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
        window.SetOutputFile(saveDir.file(c.file));
        window.HandleMessage(WM_TASK_SUCCEEDED, 0);
        view.Pump();
        EXPECT_EQ(view.StatusLine(), "Success. Video <" + c.shown + " > is Ready.");
        EXPECT_EQ(window.OutputFile(), c.file);
        EXPECT_EQ(window.FinishedFilePath(), saveDir.file(c.file));
        EXPECT_TRUE(view.openEnabled);
        EXPECT_EQ(view.results.back(), true);
    }
}

TEST_F(MainWindowTest, VideoInfoSetsStatusQualityAndTitle) {
    struct Case {
        bool byClass;
        int value;
        int format;
        const char* status;
        const char* label;
        const char* title;
    };
    const Case cases[] = {
        {false, 0, 0, "Normal Quality Video Available!", "[240P]", "T"},
        {false, 3, 0, "High Quality Video Available!", "[360P]", "T"},
        {false, 5, 0, "High Quality Video Available!", "[480P]", "T"},
        {false, 7, 0, "High Definition Video Available!", "[720P]", "T"},
        {false, 8, 0, "Best Quality Video Available!", "[1080P]", "T"},
        {true, 0, 9, "Normal Quality Video Available!", "[240P]", "[Normal Quality]: T"},
        {true, 3, 0, "High Definition Video Available!", "[720P]", "[High Definition ]: T"},
        {true, 4, 10, "Best Quality Video Available!", "[1080P]", "T"},
    };
    for (const Case& c : cases) {
        window.SetOutputFormatIndex(c.format);
        if (c.byClass) {
            window.ShowVideoInfo("T", static_cast<QualityClass>(c.value));
        } else {
            window.ShowVideoInfo("T", c.value);
        }
        view.Pump();
        EXPECT_EQ(view.StatusLine(), c.status);
        EXPECT_EQ(view.quality, c.label);
        EXPECT_EQ(view.title, c.title);
    }
    window.ShowVideoInfo("Other", 9);  // unknown level: status and label stay
    view.Pump();
    EXPECT_EQ(view.quality, "[1080P]");
    EXPECT_EQ(view.title, "Other");
}

// The download service only names why its analysis failed; what the user sees and hears
// comes from the window.
TEST_F(MainWindowTest, AFailedAnalysisShowsTheConnectionText) {
    SiteServer site;
    const SiteHostOverride hosts(site);
    site.Serve("/watch?v=x", SiteResponse::Page("<html>no streams</html>"));
    CDownloadService service(window);
    ASSERT_TRUE(service.Start());
    auto request = std::make_unique<DownloadRequest>();
    request->url = "http://" + hosts.youTubeHost + "/watch?v=x";
    request->outputPath = tempDir.file("x");
    window.SetIdle(false);
    ASSERT_TRUE(service.SubmitRequest(std::move(request)));
    for (int i = 0; i < 3000 && view.results.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        view.Pump();
    }
    service.Shutdown();
    ASSERT_FALSE(view.results.empty());
    EXPECT_FALSE(view.results.back());
    EXPECT_EQ(view.StatusLine(), "The connection can not be set up!");
    EXPECT_EQ(view.button, "START");
    EXPECT_EQ(view.panes[kDownloadTimePane], "Download Time: N/A");
    EXPECT_TRUE(window.IsIdle());
    EXPECT_TRUE(view.inputsEnabled);
}

TEST_F(MainWindowTest, DownloadFailureCodesSelectTheStatusText) {
    struct Case {
        int code;
        int format;
        const char* status;  // nullptr: unchanged
    };
    const Case cases[] = {
        {0, 0, "The connection can not be set up!"},
        {1, 0, "The URL is not available!"},
        {2, 0, "The Host rejected your downloading!"},
        {3, 0, "The Host rejected your downloading!"},
        {4, 0, "Proxy Server connect failed!"},
        {5, 0, "Proxy Server connect failed!"},
        {6, 1, "There is NO available WebM for this YouTube Video."},
        {6, 3, nullptr},
        {7, 0, "Converting failed by missing or unsupported codec!"},
        {8, 0, "Unable to find the video URL for downloading!"},
        {9, 0, "The file can not be written: the disk is full or not writable!"},
        {10, 0, nullptr},
    };
    for (const Case& c : cases) {
        window.SetStatusText("before");
        window.SetOutputFormatIndex(c.format);
        window.SetIdle(false);
        window.SetConverting(true);
        window.OnDownloadFailed(c.code);
        view.Pump();
        EXPECT_EQ(view.StatusLine(), c.status ? c.status : "before") << c.code;
        EXPECT_EQ(view.panes[kDownloadTimePane], "Download Time: N/A");
        EXPECT_EQ(view.button, "START");
        EXPECT_TRUE(window.IsIdle());
        EXPECT_EQ(window.IsConverting(), c.code != 7);
        EXPECT_TRUE(view.inputsEnabled);
        EXPECT_FALSE(view.results.back());
    }
}

TEST_F(MainWindowTest, SaveDirectoryCheckCreatesOrExplains) {
    WriteWholeFile(saveDir.file("file"), "x");
    struct Case {
        std::string path;
        bool usable;
        const char* message;  // part of the message box
    };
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
    window.SetUrl("http://example.invalid/clip.mp4");
    EXPECT_FALSE(window.Start());
    ASSERT_EQ(view.errors.size(), 1u);
    EXPECT_NE(view.errors[0].find("NOT a valid YouTube"), std::string::npos);
    window.SetSaveDirectory("");
    EXPECT_FALSE(window.Start());
    EXPECT_NE(view.errors.back().find("Please enter/select a specific directory."),
              std::string::npos);
    view.Pump();
    EXPECT_TRUE(window.IsIdle());
    EXPECT_TRUE(view.inputsEnabled);
}

// A window with a real convert service whose transcoder is played by the test.
class FinishedDownloadTest : public MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        window.AttachServices(download, convert);
        ASSERT_TRUE(convert.Start());
    }
    void TearDown() override {
        convert.Shutdown();
        MainWindowTest::TearDown();
    }

    std::string Download(const std::string& name) {
        const std::string path = tempDir.file(name);
        WriteWholeFile(path, "media bytes");
        return path;
    }

    // Pumps until the view has a result or a stop (bounded).
    void PumpUntilEnded() {
        for (int i = 0; i < 500 && view.results.empty() && view.stops == 0; ++i) {
            view.Pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        view.Pump();
    }

    std::atomic<int> conversions{0};
    std::atomic<int> converterResult{0};
    CDownloadService download{window};
    CConvertService convert{
        window, [this] { return window.SaveDirectory(); },
        [this](const std::string&, const std::string& output, const OutputProfile&) {
            ++conversions;
            if (converterResult == 1) {
                while (ConversionStopFlag().load() == 0) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                }
                return 1;
            }
            WriteWholeFile(output, "converted");
            return converterResult.load();
        }};
};

TEST_F(FinishedDownloadTest, NoConversionRuleMovesTheDownloadUnderAFreeName) {
    struct Case {
        int format;
        const char* downloaded;
        const char* expected;
    };
    const Case cases[] = {
        {3, "a.webm", "clip.webm"},
        {4, "b.MP4", "clip.MP4"},
        {11, "c.flv", "clip.flv"},
        {0, "d.mp4", "clip(1).mp4"},
    };
    WriteWholeFile(saveDir.file("clip.mp4"), "taken");
    for (const Case& c : cases) {
        view.results.clear();
        const std::string name = std::string("clip") + std::strchr(c.downloaded, '.');
        window.SetOutputFormatIndex(c.format);
        window.OnDownloadFinished(Download(c.downloaded), tempDir.file(name));
        PumpUntilEnded();
        EXPECT_EQ(view.results, std::vector<bool>{true}) << c.downloaded;
        EXPECT_EQ(ReadWholeFile(saveDir.file(c.expected)), "media bytes") << c.expected;
        EXPECT_EQ(view.panes[kConvertTimePane], "Convert Time: 00:00:00");
    }
    EXPECT_EQ(conversions.load(), 0);
}

TEST_F(FinishedDownloadTest, ConversionSucceedsFailsOrStops) {
    window.SetOutputFormatIndex(9);
    window.OnDownloadFinished(Download("x.webm"), tempDir.file("[YOUTUBE]-Clip.webm"));
    PumpUntilEnded();
    EXPECT_EQ(view.results, std::vector<bool>{true});
    EXPECT_EQ(ReadWholeFile(saveDir.file("[YOUTUBE]-Clip.avi")), "converted");
    EXPECT_FALSE(FileExists(tempDir.file("x.webm"))) << "the converted source stays behind";

    // Any failure, whatever its number, keeps the download under the output name.
    converterResult = 14;
    view.results.clear();
    window.OnDownloadFinished(Download("y.webm"), tempDir.file("Other.webm"));
    PumpUntilEnded();
    EXPECT_EQ(view.results, std::vector<bool>{false});
    EXPECT_EQ(view.StatusLine(), "Converting failed by missing or unsupported codec!");
    EXPECT_EQ(ReadWholeFile(saveDir.file("Other.webm")), "media bytes");
    EXPECT_FALSE(window.IsConverting());
    EXPECT_TRUE(window.IsIdle());

    // STOP during a conversion stops only the conversion; the download is kept.
    converterResult = 1;
    view.results.clear();
    window.SetIdle(false);
    window.OnDownloadFinished(Download("z.flv"), tempDir.file("Stopped.flv"));
    EXPECT_TRUE(window.IsConverting());
    window.Stop();
    PumpUntilEnded();
    EXPECT_EQ(view.stops, 1);
    EXPECT_TRUE(view.results.empty());
    EXPECT_EQ(view.StatusLine(), "Stoped!");
    EXPECT_EQ(ReadWholeFile(saveDir.file("Stopped.flv")), "media bytes");
    EXPECT_TRUE(window.IsIdle());
}

TEST_F(FinishedDownloadTest, AFailedMoveKeepsTheDownloadAndSaysWhy) {
    window.SetSaveDirectory(saveDir.file("gone"));
    window.SetOutputFormatIndex(0);
    const std::string download = Download("a.mp4");
    window.OnDownloadFinished(download, tempDir.file("a.mp4"));
    PumpUntilEnded();
    EXPECT_EQ(view.results, std::vector<bool>{false});
    EXPECT_NE(view.StatusLine().find("The system cannot find the path."), std::string::npos);
    EXPECT_EQ(ReadWholeFile(download), "media bytes");
}

TEST_F(FinishedDownloadTest, ASaveDirectoryThatTakesNoFileSaysSo) {
    // sysfs lets no one create a file, whoever runs the test.
    window.SetSaveDirectory("/sys");
    window.SetOutputFormatIndex(0);
    const std::string download = Download("b.mp4");
    window.OnDownloadFinished(download, tempDir.file("b.mp4"));
    PumpUntilEnded();
    EXPECT_EQ(view.results, std::vector<bool>{false});
    EXPECT_EQ(view.StatusLine(), "The file can not be written: the disk is full or not writable!");
    EXPECT_EQ(ReadWholeFile(download), "media bytes");
    EXPECT_FALSE(FileExists("/sys/b.mp4.lm#"));
}

TEST_F(FinishedDownloadTest, UnconvertibleEntryIsRefused) {
    window.SetOutputFormatIndex(13);
    window.OnDownloadFinished(Download("a.webm"), tempDir.file("a.webm"));
    PumpUntilEnded();
    EXPECT_EQ(view.StatusLine(), "This video can't be converted to the selected format!");
    EXPECT_EQ(view.results, std::vector<bool>{false});
}

}  // namespace
}  // namespace lumio::test
