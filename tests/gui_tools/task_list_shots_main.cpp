// lumio_task_list_shots DIR [LANGUAGE]: the window with its list of downloads holding tasks in
// several states (finished, failed, downloading, paused, queued) against the test site server,
// saved as DIR/task-list-LANGUAGE.png, and the history as DIR/history-LANGUAGE.png.

#include <QApplication>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <cstdlib>

#include "convert/media_tools.h"
#include "core/settings/settings_profile.h"
#include "gui/lumio_window.h"
#include "gui/options_menu.h"
#include "gui/task_list_model.h"
#include "gui/url_edit.h"
#include "platform/user_folders.h"
#include "shot_tools.h"
#include "support/site_server.h"
#include "support/temp_dir.h"

namespace lumio::test {
namespace {

// Names this program in every stderr message and in the usage line.
constexpr const char* kTool = "lumio_task_list_shots";

// Searches the window's languages by display name. 0 means there is no match, and Run then leaves
// the language as it is.
int CommandOf(const gui::LumioWindow& window, const std::string& language) {
    for (const LanguageItem& item : window.Languages().items()) {
        if (item.displayName == language) {
            return item.command;
        }
    }
    return 0;
}

// Cuts the body into 16 KiB pieces with pause between them. For the 8 MiB bodies below that is 512
// pieces: about 31 s at 60 ms, or 46 s at 90 ms, long enough that those tasks are still running
// when the picture is taken.
SiteResponse Paced(std::string bytes, std::chrono::milliseconds pause) {
    SiteResponse media = SiteResponse::Media(std::move(bytes));
    media.pieceBytes = 16 << 10;
    media.delayBetweenPieces = pause;
    return media;
}

// Puts each video on the one site server as its media file plus a watch page that points at it,
// and returns the address the window is given.
class Shots {
public:
    Shots(SiteServer& site, SiteHostOverride& hosts) : site_(site), hosts_(hosts) {}

    std::string Serve(const std::string& id, const std::string& title, SiteResponse media) {
        site_.Serve("/media/" + id + ".mp4", std::move(media));
        site_.Serve("/watch?v=" + id,
                    SiteResponse::Page(YouTubeWatchPage(
                        title, {{site_.Url("/media/" + id + ".mp4"), "hd720", "video/mp4", 22}})));
        return "http://" + hosts_.youTubeHost + "/watch?v=" + id;
    }

private:
    SiteServer& site_;
    SiteHostOverride& hosts_;
};

// Notes the row count first, so that only a new row ends the 10 s wait; the wait returns false if
// none appears.
bool Queue(gui::LumioWindow& window, const std::string& address) {
    window.UrlBox()->setText(QString::fromStdString(address));
    const int before = window.TaskList().rowCount();
    window.OnAddToQueue();
    return QTest::qWaitFor([&] { return window.TaskList().rowCount() > before; }, 10000);
}

// Polls the row's state for up to 60 s and returns false if it never arrives.
bool WaitForState(gui::LumioWindow& window, int row, TaskState state) {
    return QTest::qWaitFor([&] { return window.TaskList().RowAt(row).state == state; }, 60000);
}

int Run(const QString& folder, const std::string& language) {
    TempDir home;
    // All four home folders point into the temporary folder, so no real settings, cache, history
    // or downloads are touched.
    for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME"}) {
        setenv(name, home.path().c_str(), 1);
    }
    const std::string clip = SharedClip(ClipKind::kMp4, 2);
    if (clip.empty()) {
        std::fprintf(stderr, "%s: ffmpeg made no clip\n", kTool);
        return 1;
    }
    SiteServer site;
    SiteHostOverride hosts(site);
    Shots shots(site, hosts);
    const std::string finished = shots.Serve("aF3kQ9zLm2p", "Morning Walk by the River",
                                             SiteResponse::Media(ReadWholeFile(clip)));
    // This address has only a 404 page and no media, so its task ends failed.
    site.Serve("/watch?v=gone0000000", SiteResponse::ErrorPage(404, "Not Found"));
    const std::string failed = "http://" + hosts.youTubeHost + "/watch?v=gone0000000";
    const std::string slow(8 << 20, 'v');
    const std::string running =
        shots.Serve("Rr8sT2uVw3x",
                    "A Very Long Title of a Lecture on the History of Mountain Railways in Europe",
                    Paced(slow, std::chrono::milliseconds(60)));
    const std::string paused = shots.Serve("pP4qW5eRt6y", "Cooking Pasta at Home",
                                           Paced(slow, std::chrono::milliseconds(60)));
    const std::string second =
        shots.Serve("sS7dF8gHj9k", "Guitar Lesson 3", Paced(slow, std::chrono::milliseconds(90)));
    const std::string queued = shots.Serve("qQ1aZ2xSw3e", "Birds of the Coast",
                                           Paced(slow, std::chrono::milliseconds(60)));

    gui::Desktop desktop;
    desktop.openUrl = [](const QUrl&) { return true; };
    desktop.showError = [](QWidget*, const QString& text, const QString&) {
        std::fprintf(stderr, "%s: %s\n", kTool, text.toUtf8().constData());
    };
    MainWindowSettings settings(
        AppProfile(RegistryStore::ForCurrentUser(), "Lumio Software", "lumio"),
        platform::ExecutableFolder());
    settings.saveDirectory = home.file("Videos");
    // With two downloads at once, the running task and the one later paused fill both slots.
    // Pausing frees one slot for row 4, and the last task is expected to stay queued.
    settings.downloadsAtOnce = 2;
    gui::LumioWindow window(std::move(settings), std::move(desktop));
    window.Initialize();
    window.Logic().SetSaveDirectory(home.file("Videos"));
    window.SaveDirectoryBox()->setText(QString::fromStdString(home.file("Videos")));
    if (const int command = CommandOf(window, language)) {
        window.OnCommand(command);
    }
    window.show();
    if (!QTest::qWaitForWindowExposed(&window)) {
        return 1;
    }
    gui::TaskListModel& list = window.TaskList();
    // The rows come in queue order (0 finished, 1 failed, 2 running, 3 paused, 4 second, 5
    // queued), and each step waits on its row before the next task is added.
    bool ok = Queue(window, finished) && WaitForState(window, 0, TaskState::kFinished);
    ok = ok && Queue(window, failed) && WaitForState(window, 1, TaskState::kFailed);
    ok = ok && Queue(window, running) && Queue(window, paused) &&
         WaitForState(window, 3, TaskState::kDownloading);
    if (ok) {
        // The pause is only given once row 3 is downloading; otherwise there would be nothing to
        // pause.
        list.PauseOrResume(list.RowAt(3).id);
    }
    ok = ok && WaitForState(window, 3, TaskState::kPaused) && Queue(window, second) &&
         Queue(window, queued) && WaitForState(window, 4, TaskState::kDownloading);
    if (!ok) {
        std::fprintf(stderr, "%s: the tasks did not reach their states\n", kTool);
        return 1;
    }
    // Gives the running rows time to show their speeds and times left.
    QTest::qWait(2500);  // speeds and times left
    const QString tail = QString::fromStdString(language) + QStringLiteral(".png");
    const QPixmap shot = window.screen()->grabWindow(window.winId());
    ok = shot.save(folder + QStringLiteral("/task-list-") + tail);
    // The history dialog is modal, so OnCommand does not return while it is open. The timer must
    // be armed first; it fires inside the dialog's loop, saves the picture and closes it.
    QTimer::singleShot(500, [&] {
        if (QWidget* history = QApplication::activeModalWidget()) {
            ok &= SaveGrab(*history, folder + QStringLiteral("/history-") + tail, kTool);
            history->close();
        }
    });
    window.OnCommand(gui::OptionsMenu::kHistory);
    // Shutdown finishes asynchronously, so the program waits up to 30 s for IsShutDown before
    // leaving.
    window.Shutdown();
    if (!QTest::qWaitFor([&] { return window.IsShutDown(); }, 30000)) {
        return 1;
    }
    return ok ? 0 : 1;
}

}  // namespace
}  // namespace lumio::test

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // A missing DIR exits with 2, apart from the 1 that a failed run gives; LANGUAGE defaults to
    // English.
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s DIR [LANGUAGE]\n", lumio::test::kTool);
        return 2;
    }
    return lumio::test::Run(QString::fromLocal8Bit(argv[1]), argc > 2 ? argv[2] : "English");
}
