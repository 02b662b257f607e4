// The window program's closing, its news after a task, and a second start.

#include <gtest/gtest.h>
#include <signal.h>

#include <QApplication>
#include <QLabel>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <chrono>
#include <filesystem>

#include "convert/media_tools.h"
#include "core/settings/settings_profile.h"
#include "gui/completion_popup.h"
#include "gui/exit_wait_window.h"
#include "gui/picture_control.h"
#include "gui/see_through_controls.h"
#include "gui/signal_watcher.h"
#include "gui/single_instance.h"
#include "gui/update_notice.h"
#include "gui/url_edit.h"
#include "gui_app.h"
#include "platform/user_folders.h"
#include "ui/main_window_settings.h"
#include "window_fixture.h"

namespace lumio::test {
namespace {

namespace fs = std::filesystem;

bool FolderEmptyOrGone(const std::string& folder) {
    std::error_code ignored;
    return !fs::exists(folder, ignored) || fs::is_empty(folder, ignored);
}

class WindowLifecycleTest : public ::testing::Test, public WindowFixture {
protected:
    void SetUp() override { ASSERT_FALSE(clipBytes_.empty()) << "ffmpeg made no test clip"; }

    void StartSlowDownload(int format = 0) {
        TypeUrl(ServeYouTube("slow", "Slow", SlowMedia()));
        ChooseSaveDirectory(saveDir_.path());
        SelectOutput(format);
        ClickStart();
        ASSERT_TRUE(WaitFor([&] {
            return window().ProgressBar() != nullptr && StatusLine() == "Downloading ...";
        })) << StatusLine();
    }
    QList<gui::CompletionPopup*> Popups() { return window().findChildren<gui::CompletionPopup*>(); }
};

TEST_F(WindowLifecycleTest, ClosingAsksAndNoKeepsEverythingRunning) {
    Open();
    answerYes_ = false;
    window().close();
    ASSERT_EQ(questions_.size(), 1u);
    EXPECT_EQ(questions_.front(),
              "Lumio VedOzuz Uzavuvader: Lumio VedOzuz Uzavuvader will be closed, Yes or No ?");
    QTest::qWait(50);
    EXPECT_TRUE(window().isVisible());
    EXPECT_FALSE(window().IsShutDown());
    EXPECT_EQ(window().ExitWindow(), nullptr);
}

TEST_F(WindowLifecycleTest, ClosingDuringADownloadShowsTheWaitWindowAndKeepsItForTheNextStart) {
    Open();
    StartSlowDownload();
    const std::string temp = platform::TempDownloadFolder();
    const std::string kept = platform::AppDataFolder() + "/partial";
    ASSERT_TRUE(WaitFor([&] { return !FolderEmptyOrGone(kept); }, 10000))
        << "the partial file is being written";
    answerYes_ = true;
    const auto answered = std::chrono::steady_clock::now();
    window().close();
    gui::ExitWaitWindow* wait = window().ExitWindow();
    ASSERT_NE(wait, nullptr);
    EXPECT_TRUE(wait->isVisible());
    EXPECT_EQ(wait->Message()->text(), "Please wait when Lumio VedOzuz Uzavuvader is exiting ...");
    EXPECT_EQ(wait->Picture()->FrameCount(), 12);
    EXPECT_TRUE(wait->Picture()->IsPlaying());
    EXPECT_EQ(wait->Picture()->size(), QSize(32, 32));
    // Neither Escape nor its close button ends it.
    QTest::keyClick(wait, Qt::Key_Escape);
    ASSERT_TRUE(WaitFor([&] { return window().IsShutDown(); }, 30000));
    const auto ended = std::chrono::steady_clock::now();
    EXPECT_FALSE(window().isVisible());
    EXPECT_TRUE(FolderEmptyOrGone(temp));
    EXPECT_TRUE(fs::is_empty(saveDir_.path()));
    // The quit paused the download: its partial file waits for the next start (continued from
    // its cells where the server names the file's version).
    bool partial = false;
    for (const auto& entry : fs::directory_iterator(kept)) {
        partial = partial || entry.path().string().ends_with(".lm#");
    }
    EXPECT_TRUE(partial);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(ended - answered);
    RecordProperty("close_answer_to_end_ms", static_cast<int>(ms.count()));
    std::printf("close answer to shutdown during a download: %lld ms\n",
                static_cast<long long>(ms.count()));
}

TEST_F(WindowLifecycleTest, SigtermDuringAConversionClosesWithoutTheQuestion) {
    gui::SignalWatcher watcher;
    ASSERT_TRUE(watcher.Active());
    Open();
    QObject::connect(&watcher, &gui::SignalWatcher::terminationRequested, &window(),
                     &gui::LumioWindow::CloseWithoutAsking);
    // A long clip converted to AVI: the conversion is still running when the signal comes.
    const std::string clip = SharedClip(ClipKind::kMp4, 40);
    ASSERT_FALSE(clip.empty());
    TypeUrl(ServeYouTube("conv", "Conv", SiteResponse::Media(ReadWholeFile(clip))));
    ChooseSaveDirectory(saveDir_.path());
    SelectOutput(9);
    ClickStart();
    ASSERT_TRUE(WaitFor([&] { return window().Logic().IsConverting(); })) << StatusLine();
    EXPECT_EQ(tasksEnded_, 0);
    ::kill(::getpid(), SIGTERM);
    ASSERT_TRUE(WaitFor([&] { return window().IsShutDown(); }, 30000));
    EXPECT_TRUE(questions_.empty());
    EXPECT_TRUE(FolderEmptyOrGone(platform::TempDownloadFolder()));
}

TEST_F(WindowLifecycleTest, ResultSoundsFollowThePlaySoundOption) {
    Open();
    struct Case {
        int32_t playSound;
        bool succeed;
        const char* file;  // nullptr: no sound
    };
    const Case cases[] = {{1, true, "/Sounds/lmvxCompleted.wav"},
                          {1, false, "/Sounds/lmvxFailed.wav"},
                          {0, true, nullptr},
                          {0, false, nullptr}};
    site_.Serve("/watch?v=gone",
                SiteResponse::Page(YouTubeWatchPage(
                    "Gone", {{site_.Url("/media/none.mp4"), "medium", "video/mp4", 18}})));
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.playSound) + (c.succeed ? " success" : " failure"));
        window().Logic().Settings().playSound = c.playSound;
        window().Logic().Settings().showPopup = 0;
        sounds_.clear();
        const std::string url = c.succeed
                                    ? ServeYouTube(std::string("s").append(std::to_string(++n)),
                                                   "Sound", SiteResponse::Media(clipBytes_))
                                    : "http://" + hosts_->youTubeHost + "/watch?v=gone";
        TypeUrl(url);
        ChooseSaveDirectory(saveDir_.path());
        SelectOutput(0);
        const int before = tasksEnded_;
        ClickStart();
        ASSERT_TRUE(WaitFor([&] { return tasksEnded_ > before; }));
        if (c.file == nullptr) {
            EXPECT_TRUE(sounds_.empty());
            continue;
        }
        ASSERT_EQ(sounds_.size(), 1u);
        EXPECT_TRUE(sounds_.front().endsWith(c.file)) << sounds_.front().toStdString();
        EXPECT_TRUE(QFileInfo(sounds_.front()).isFile()) << "found beside the program";
        ASSERT_TRUE(WaitFor([&] { return window().StartButton()->text() == "START"; }));
    }
}

TEST_F(WindowLifecycleTest, TwoSuccessesGiveTwoPopupsThatCloseThemselvesAndTheFolderOpens) {
    Open();
    window().Logic().Settings().showPopup = 1;
    window().Logic().Settings().openExplorer = 1;
    for (int i = 0; i < 2; ++i) {
        TypeUrl(ServeYouTube(std::string("p").append(std::to_string(i)), "Pop",
                             SiteResponse::Media(clipBytes_)));
        ChooseSaveDirectory(saveDir_.path());
        SelectOutput(0);
        const int before = tasksEnded_;
        ClickStart();
        ASSERT_TRUE(WaitFor([&] { return tasksEnded_ > before; }));
        ASSERT_TRUE(WaitFor([&] { return window().StartButton()->text() == "START"; }));
    }
    ASSERT_EQ(Popups().size(), 2u);
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    gui::CompletionPopup* first = Popups().front();
    EXPECT_EQ(first->FileNameLabel()->text(), "[YOUTUBE]-Pop.mp4");
    // One icon for all: a pixmap rendered anew for each would stay in Qt's pixmap cache.
    EXPECT_EQ(first->IconLabel()->pixmap().cacheKey(),
              Popups().back()->IconLabel()->pixmap().cacheKey());
    // Saved as it came: the sentence does not speak of a conversion.
    EXPECT_EQ(first->SentenceLabel()->text(), "has been downloaded successfully.");
    EXPECT_TRUE(first->testAttribute(Qt::WA_ShowWithoutActivating));
    // A frameless tool window on top that takes no focus: no title bar, nothing past the edge.
    const Qt::WindowFlags flags = first->windowFlags();
    EXPECT_EQ(flags & Qt::WindowType_Mask, Qt::Tool);
    EXPECT_TRUE(flags & Qt::FramelessWindowHint);
    EXPECT_TRUE(flags & Qt::WindowDoesNotAcceptFocus);
    EXPECT_TRUE(flags & Qt::WindowStaysOnTopHint);
    ASSERT_TRUE(WaitFor([&] { return first->pos() == first->CornerPosition(); }, 5000));
    EXPECT_EQ(first->frameGeometry().bottomRight(), area.bottomRight());
    EXPECT_TRUE(area.contains(first->frameGeometry()));
    // The next address goes into the URL box: it has the focus back, not the save folder.
    EXPECT_EQ(window().focusWidget(), window().UrlBox());
    // The folder opened after each success; the button opens it again and the pop-up stays.
    const auto folderOpens = [&] {
        return std::count_if(opened_.begin(), opened_.end(), [&](const QUrl& url) {
            return url.toLocalFile().toStdString() == saveDir_.path();
        });
    };
    EXPECT_EQ(folderOpens(), 2);
    first->OpenFolderButton()->click();
    EXPECT_EQ(folderOpens(), 3);
    EXPECT_TRUE(first->isVisible());
    // Each closes itself: five seconds after its slide-in, then half a second sliding out.
    ASSERT_TRUE(WaitFor([&] { return Popups().empty(); }, 15000));
}

TEST_F(WindowLifecycleTest, AnUpdateNoticeSlidesInAndItsLinkOpensTheDownloadPage) {
    setenv("LUMIO_DOWNLOAD_HOST", "downloads.test", 1);
    Open();
    window().Logic().OnUpdateAvailable();
    ASSERT_TRUE(WaitFor([&] { return window().Notice() != nullptr; }));
    gui::UpdateNotice* notice = window().Notice();
    ASSERT_NE(notice, nullptr);
    unsetenv("LUMIO_DOWNLOAD_HOST");
    EXPECT_TRUE(notice->isVisible());
    EXPECT_EQ(notice->windowTitle(), "Lumio VedOzuz Uzavuvader Update Notification");
    EXPECT_EQ(notice->Headline()->text(), " New Version is Available!");
    const QString page = "http://downloads.test/download/lumivex.html?pid=lumivex_en&ver=1.6.0.688";
    EXPECT_EQ(notice->Link()->text(), page);
    EXPECT_TRUE(notice->Link()->font().underline());
    EXPECT_EQ(notice->Link()->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_EQ(notice->Link()->palette().color(QPalette::WindowText), QColor(0, 0, 255));
    QTest::mouseClick(notice->Link(), Qt::LeftButton);
    ASSERT_FALSE(opened_.empty());
    EXPECT_EQ(opened_.back(), QUrl(page));
    // Ten seconds after its slide-in it slides out and is only hidden.
    ASSERT_TRUE(WaitFor([&] { return !notice->isVisible(); }, 20000));
    EXPECT_EQ(window().Notice(), notice);
}

TEST(SingleInstanceTest, CornerPlacementIsRefusedOnWaylandAndWithoutAWorkArea) {
    const QRect area(0, 0, 1280, 1000);
    EXPECT_TRUE(gui::CanPlaceInCorner("xcb", area));
    EXPECT_TRUE(gui::CanPlaceInCorner("offscreen", area));
    EXPECT_FALSE(gui::CanPlaceInCorner("wayland", area));
    EXPECT_FALSE(gui::CanPlaceInCorner("wayland-egl", area));
    EXPECT_FALSE(gui::CanPlaceInCorner("xcb", QRect()));
}

// The real program as the second start.
QString LumioProgram() {
    return QString::fromStdString(platform::ExecutableFolder()) + QStringLiteral("/lumio");
}

TEST_F(WindowLifecycleTest, ASecondStartRaisesTheFirstWithItsAddressAndEnds) {
    gui::SingleInstance first;
    ASSERT_TRUE(first.Listen());
    Open();
    QObject::connect(&first, &gui::SingleInstance::showRequested, &window(),
                     &gui::LumioWindow::ShowFromAnotherInstance);
    window().showMinimized();
    QProcess second;
    second.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    second.start(LumioProgram(), {QStringLiteral("http://www.youtube.com/watch?v=second")});
    ASSERT_TRUE(second.waitForStarted());
    ASSERT_TRUE(WaitFor([&] { return second.state() == QProcess::NotRunning; }, 20000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    QTest::qWait(50);
    EXPECT_FALSE(window().isMinimized());
    EXPECT_TRUE(window().isVisible());
    EXPECT_EQ(window().UrlBox()->text(), "http://www.youtube.com/watch?v=second");
}

// The real program: an address a second start hands over is started (the test hook of
// scripts/soak.sh), and SIGTERM ends the program while the pop-up of that success is still on
// screen. Qt's own quit closes every window first, and the sliding pop-up called it off.
TEST_F(WindowLifecycleTest, SigtermWhileAPopupShowsEndsTheProgram) {
    MainWindowSettings settings(
        AppProfile(RegistryStore::ForCurrentUser(), "Lumio Software", "lumio"),
        platform::ExecutableFolder());
    settings.LoadSettings();
    settings.saveDirectory = saveDir_.path();
    settings.autoCheckUpdate = 0;
    ASSERT_TRUE(settings.SaveSettings());
    // The settings folder is this test's own, and so is the instance socket named after it.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LUMIO_START_HANDED_URL"), QStringLiteral("1"));
    QProcess first;
    first.setProcessEnvironment(environment);
    first.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    first.start(LumioProgram(), {});
    ASSERT_TRUE(first.waitForStarted());
    const std::string socket = gui::SingleInstance::ServerName().toStdString();
    ASSERT_FALSE(socket.empty());
    ASSERT_TRUE(WaitFor([&] { return fs::exists(socket); }, 20000));
    QProcess second;
    second.setProcessEnvironment(environment);
    second.start(
        LumioProgram(),
        {QString::fromStdString(ServeYouTube("news", "News", SiteResponse::Media(clipBytes_)))});
    ASSERT_TRUE(WaitFor([&] { return second.state() == QProcess::NotRunning; }, 20000));
    const fs::path saved = fs::path(saveDir_.path()) / "[YOUTUBE]-News.mp4";
    ASSERT_TRUE(WaitFor([&] { return fs::exists(saved); }, 30000)) << "the task never ran";
    QTest::qWait(1000);  // the pop-up slides in and stays for five seconds
    first.terminate();
    const bool ended = first.waitForFinished(15000);
    if (!ended) {
        first.kill();
        first.waitForFinished();
    }
    ASSERT_TRUE(ended) << "still running after SIGTERM";
    EXPECT_EQ(first.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(first.exitCode(), 0);
}

TEST(SingleInstanceProcessTest, WithoutAnAnswerTheSecondRunsFullyAndSigtermEndsIt) {
    GuiApp();
    // A first instance that takes the name and never answers.
    QLocalServer silent;
    QLocalServer::removeServer(gui::SingleInstance::ServerName());
    ASSERT_TRUE(silent.listen(gui::SingleInstance::ServerName()));
    QProcess second;
    second.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    second.start(LumioProgram(), {});
    ASSERT_TRUE(second.waitForStarted());
    EXPECT_TRUE(QTest::qWaitFor([&] { return silent.hasPendingConnections(); }, 10000));
    // Past the answer wait it runs as a full instance and does not end on its own.
    QTest::qWait(gui::SingleInstance::kAnswerWaitMs + 1500);
    EXPECT_EQ(second.state(), QProcess::Running);
    second.terminate();  // SIGTERM: closes without the question
    ASSERT_TRUE(second.waitForFinished(20000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
}

}  // namespace
}  // namespace lumio::test
