/*
 * Builds each GUI test's window with XDG folders of its own and a local site server, and swaps the
 * window's desktop hooks for lambdas that record into the fixture's lists and give answers the
 * test sets beforehand. A test calls Open, drives the window through TypeUrl, ChooseSaveDirectory,
 * SelectOutput and ClickStart, and then checks opened_, errors_, questions_, sounds_ and the task
 * counters. ServeYouTube puts a watch page and its media on site_ and returns the address under
 * the overridden YouTube host. Close, which the destructor also runs, answers Yes to the quit
 * question and waits for shutdown before the saved environment comes back.
 */
#include "window_fixture.h"

#include <QApplication>
#include <QComboBox>
#include <QTest>
#include <cstdlib>

#include <gtest/gtest.h>

#include "convert/media_tools.h"
#include "core/settings/settings_profile.h"
#include "gui/see_through_controls.h"
#include "gui/url_edit.h"
#include "gui_app.h"
#include "platform/user_folders.h"

namespace lumio::test {
namespace {

// An unset variable gives an empty string.
std::string Getenv(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

}  // namespace

// The three values are read in the initialiser list, before the constructor body overwrites them
// with setenv.
WindowFixture::WindowFixture()
    : savedConfigHome_(Getenv("XDG_CONFIG_HOME")),
      savedCacheHome_(Getenv("XDG_CACHE_HOME")),
      savedDataHome_(Getenv("XDG_DATA_HOME")) {
    GuiApp();
    // A store and a cache of this test's own, so toggles saved by one test meet no other.
    setenv("XDG_CONFIG_HOME", config_.path().c_str(), 1);
    setenv("XDG_CACHE_HOME", cache_.path().c_str(), 1);
    // The task store too: what an earlier test left unfinished never runs in this one.
    setenv("XDG_DATA_HOME", data_.path().c_str(), 1);
    hosts_ = std::make_unique<SiteHostOverride>(site_);
    // With no clip the bytes stay empty; WindowLifecycleTest::SetUp asserts against that.
    const std::string clip = SharedClip(ClipKind::kMp4, 2);
    clipBytes_ = clip.empty() ? std::string() : ReadWholeFile(clip);
}

WindowFixture::~WindowFixture() {
    // The window shuts down while the test folders are still the XDG folders, and the environment
    // is restored only after that.
    Close();
    setenv("XDG_CONFIG_HOME", savedConfigHome_.c_str(), 1);
    setenv("XDG_CACHE_HOME", savedCacheHome_.c_str(), 1);
    setenv("XDG_DATA_HOME", savedDataHome_.c_str(), 1);
}

gui::LumioWindow& WindowFixture::Open(
    const std::function<void(gui::LumioWindow&)>& beforeInitialize, bool show) {
    gui::Desktop desktop;
    // Every hook captures this, so the window must be gone before the fixture is; Close, run by
    // the destructor, resets window_ first.
    desktop.openUrl = [this](const QUrl& url) {
        opened_.push_back(url);
        // The return tells the window whether the desktop opened the target; with desktopOpens_
        // false the window shows its "found no program" error.
        return desktopOpens_;
    };
    desktop.showError = [this](QWidget*, const QString& text, const QString& caption) {
        errors_.push_back(caption.toStdString() + ": " + text.toStdString());
    };
    desktop.chooseFolder = [this](QWidget*, const QString& start) {
        browseStarts_.push_back(start);
        // ChooseSaveDirectory sets chosenFolder_ just before clicking, and start records where the
        // dialog would begin.
        return chosenFolder_;
    };
    desktop.askYesNo = [this](QWidget*, const QString& text, const QString& caption) {
        questions_.push_back(caption.toStdString() + ": " + text.toStdString());
        return answerYes_;
    };
    desktop.inform = [this](QWidget*, const QString& text, const QString& caption) {
        informations_.push_back(caption.toStdString() + ": " + text.toStdString());
    };
    desktop.playSound = [this](const QString& file) { sounds_.push_back(file); };
    MainWindowSettings settings(
        AppProfile(RegistryStore::ForCurrentUser(), "Lumio Software", "lumio"),
        platform::ExecutableFolder());
    window_ = std::make_unique<gui::LumioWindow>(std::move(settings), std::move(desktop));
    QObject::connect(window_.get(), &gui::LumioWindow::taskEnded, [this](bool completed) {
        ++tasksEnded_;
        tasksSucceeded_ += completed ? 1 : 0;
    });
    QObject::connect(window_.get(), &gui::LumioWindow::stopped, [this] { ++stops_; });
    // The hook lets a test act on the window before Initialize, for example to show it early.
    if (beforeInitialize) {
        beforeInitialize(*window_);
    }
    window_->Initialize();
    if (!show) {
        return *window_;
    }
    window_->show();
    window_->activateWindow();
    // ADD_FAILURE is not fatal, so Open still returns the window when activation times out.
    if (!QTest::qWaitForWindowActive(window_.get())) {
        ADD_FAILURE() << "the window did not become active";
    }
    return *window_;
}

void WindowFixture::Close() {
    if (window_) {
        // Without a Yes the close question would keep the window open, and the wait below would
        // time out.
        answerYes_ = true;
        window_->close();
        WaitFor([this] { return window_->IsShutDown(); });
        window_.reset();
    }
}

std::string WindowFixture::ServeYouTube(const std::string& videoId, const std::string& title,
                                        SiteResponse media) {
    // For videoId "early" the media is at /media/early.mp4 and the page at /watch?v=early.
    const std::string mediaPath = "/media/" + videoId + ".mp4";
    site_.Serve(mediaPath, std::move(media));
    site_.Serve("/watch?v=" + videoId,
                SiteResponse::Page(
                    YouTubeWatchPage(title, {{site_.Url(mediaPath), "medium", "video/mp4", 18}})));
    return "http://" + hosts_->youTubeHost + "/watch?v=" + videoId;
}

SiteResponse WindowFixture::SlowMedia() const {
    // 2 MiB at 160 KiB/s: progress shows within a second or two, the end is far off.
    SiteResponse slow = SiteResponse::Media(std::string(2 << 20, 'v'));
    slow.pieceBytes = 16 << 10;
    slow.delayBetweenPieces = std::chrono::milliseconds(100);
    return slow;
}

void WindowFixture::TypeUrl(const std::string& url) {
    gui::CMyEdit* box = window_->UrlBox();
    // A click near the left edge at mid height gives the box the focus; selectAll makes the typed
    // text replace any earlier address.
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(5, box->height() / 2));
    box->selectAll();
    QTest::keyClicks(box, QString::fromStdString(url));
}

void WindowFixture::ChooseSaveDirectory(const std::string& directory) {
    chosenFolder_ = QString::fromStdString(directory);
    // This click calls the chooseFolder hook, which returns chosenFolder_.
    QTest::mouseClick(window_->ButtonById(1003), Qt::LeftButton);
}

void WindowFixture::SelectOutput(int index) {
    QComboBox* list = window_->OutputList();
    list->setCurrentIndex(index);
    // setCurrentIndex does not emit activated, which Qt sends only for a user's choice, so it is
    // emitted here to run the window's handler.
    emit list->activated(index);
}

void WindowFixture::ClickStart() {
    QTest::mouseClick(window_->StartButton(), Qt::LeftButton);
}

std::string WindowFixture::StatusLine() const {
    return window_->StatusLine()->text().toStdString();
}

int WindowFixture::LanguageCommand(const std::string& name) const {
    for (const LanguageItem& item : window_->Languages().items()) {
        if (item.displayName == name) {
            return item.command;
        }
    }
    // 0 means no language has that display name; the tests assert a non-zero command.
    return 0;
}

}  // namespace lumio::test
