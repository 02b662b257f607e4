// The window's own costs: start-up (exec to the window shown), CPU while idle, and the GUI
// thread's CPU during a 512 MiB download from nginx (progress once a second).
//
//   bench_gui_window [MiB] [nginx rate per connection]     (defaults 512 and 10m)
//   bench_gui_window --history [TASKS]                      (default 10000): the history of that
//   many ended tasks, from the dialog's construction to its first paint
//
// Runs on the platform Qt picks (offscreen when there is no display). Files live on /dev/shm.

#include <QApplication>
#include <QProcess>
#include <QTest>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <vector>

#include "core/settings/settings_profile.h"
#include "gui/data_paths.h"
#include "gui/history_dialog.h"
#include "gui/lumio_window.h"
#include "gui/skin.h"
#include "gui/url_edit.h"
#include "platform/user_folders.h"
#include "support/nginx_fixture.h"
#include "support/site_server.h"

namespace lumio::bench {
namespace {

double Now(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

std::unique_ptr<gui::LumioWindow> MakeWindow(const std::string& saveDirectory) {
    gui::Desktop desktop;
    desktop.openUrl = [](const QUrl&) { return true; };
    desktop.showError = [](QWidget*, const QString& text, const QString&) {
        std::fprintf(stderr, "error box: %s\n", text.toUtf8().constData());
    };
    desktop.chooseFolder = [](QWidget*, const QString& start) { return start; };
    MainWindowSettings settings(
        AppProfile(RegistryStore::ForCurrentUser(), "Lumio Software", "lumio"),
        platform::ExecutableFolder());
    auto window = std::make_unique<gui::LumioWindow>(std::move(settings), std::move(desktop));
    window->Initialize();
    window->Logic().SetSaveDirectory(saveDirectory);
    window->SaveDirectoryBox()->setText(QString::fromStdString(saveDirectory));
    return window;
}

// Child: prints the monotonic time at which its window was first exposed.
int StartupChild(QApplication& app) {
    gui::ApplySkin(app, gui::DataFolder(QStringLiteral("Styles")), QStringLiteral("NormalBlue"));
    auto window = MakeWindow("/dev/shm");
    window->show();
    if (!QTest::qWaitForWindowExposed(window.get())) {
        return 1;
    }
    std::printf("%.6f\n", Now(CLOCK_MONOTONIC));
    std::fflush(stdout);
    window->Shutdown();
    return QTest::qWaitFor([&] { return window->IsShutDown(); }, 30000) ? 0 : 1;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void MeasureStartup(const QString& self) {
    std::vector<double> samples;
    for (int run = 0; run < 7; ++run) {
        QProcess child;
        const double started = Now(CLOCK_MONOTONIC);
        child.start(self, {QStringLiteral("--startup-child")});
        if (!child.waitForFinished(60000)) {
            std::fputs("start-up child did not finish\n", stderr);
            return;
        }
        const double shown = child.readAllStandardOutput().trimmed().toDouble();
        if (shown > started) {
            samples.push_back((shown - started) * 1000.0);
        }
    }
    if (!samples.empty()) {
        std::printf("start-up, exec to window shown: median %.0f ms over %zu runs (min %.0f)\n",
                    Median(samples), samples.size(),
                    *std::min_element(samples.begin(), samples.end()));
    }
}

void MeasureIdle(gui::LumioWindow& window) {
    window.show();
    (void)QTest::qWaitForWindowExposed(&window);
    QTest::qWait(500);
    const double process0 = Now(CLOCK_PROCESS_CPUTIME_ID);
    const double thread0 = Now(CLOCK_THREAD_CPUTIME_ID);
    const double wall0 = Now(CLOCK_MONOTONIC);
    QTest::qWait(5000);
    const double wall = Now(CLOCK_MONOTONIC) - wall0;
    std::printf("idle window for %.1f s: process CPU %.2f ms (%.3f %%), GUI thread %.2f ms\n", wall,
                (Now(CLOCK_PROCESS_CPUTIME_ID) - process0) * 1000.0,
                (Now(CLOCK_PROCESS_CPUTIME_ID) - process0) / wall * 100.0,
                (Now(CLOCK_THREAD_CPUTIME_ID) - thread0) * 1000.0);
}

void MeasureDownload(gui::LumioWindow& window, int mebibytes, const std::string& rate,
                     const std::string& work) {
    const std::string www = work + "/www";
    std::filesystem::create_directories(www);
    {
        std::ofstream big(www + "/big.mp4", std::ios::binary);
        std::vector<char> block(1 << 20, 'v');
        for (int i = 0; i < mebibytes; ++i) {
            big.write(block.data(), static_cast<std::streamsize>(block.size()));
        }
    }
    test::NginxServer nginx(www, rate);
    if (!nginx.IsRunning()) {
        std::fprintf(stderr, "nginx: %s\n", nginx.Error().c_str());
        return;
    }
    test::SiteServer site;
    test::SiteHostOverride hosts(site);
    site.Serve("/watch?v=big",
               test::SiteResponse::Page(test::YouTubeWatchPage(
                   "Big", {{nginx.Url("/slow/big.mp4"), "medium", "video/mp4", 18}})));
    bool ended = false;
    bool completed = false;
    QObject::connect(&window, &gui::LumioWindow::taskEnded, [&](bool ok) {
        ended = true;
        completed = ok;
    });
    window.UrlBox()->setText(
        QString::fromStdString("http://" + hosts.youTubeHost + "/watch?v=big"));
    const double thread0 = Now(CLOCK_THREAD_CPUTIME_ID);
    const double process0 = Now(CLOCK_PROCESS_CPUTIME_ID);
    const double wall0 = Now(CLOCK_MONOTONIC);
    window.OnStart();
    if (!QTest::qWaitFor([&] { return ended; }, 600000)) {
        std::fputs("the download did not end\n", stderr);
        return;
    }
    const double wall = Now(CLOCK_MONOTONIC) - wall0;
    const double gui = Now(CLOCK_THREAD_CPUTIME_ID) - thread0;
    std::printf(
        "%d MiB from nginx (limit_rate %s per connection) %s in %.1f s: process CPU "
        "%.0f ms, GUI thread CPU %.1f ms (%.2f ms per second of download)\n",
        mebibytes, rate.c_str(), completed ? "completed" : "FAILED", wall,
        (Now(CLOCK_PROCESS_CPUTIME_ID) - process0) * 1000.0, gui * 1000.0, gui * 1000.0 / wall);
}

// Fills a store with tasks ended tasks, then times the history from its construction (the
// store read, the model filled) to the dialog shown on the screen.
int MeasureHistory(const std::string& folder, int tasks) {
    TaskStore store(folder);
    for (int i = 0; i < tasks; ++i) {
        TaskRequest request;
        request.address = "http://example.invalid/watch?v=" + std::to_string(i);
        request.saveDirectory = folder;
        const TaskStore::Claim claim = store.ClaimTask(request);
        store.SetTitle(claim.id, "Video number " + std::to_string(i));
        store.SetFinished(claim.id, folder + "/video" + std::to_string(i) + ".mp4", 1000);
        store.SetState(claim.id, TaskState::kFinished);
    }
    const double wall0 = Now(CLOCK_MONOTONIC);
    gui::HistoryDialog history(store, [](const QUrl&) {});
    history.show();
    if (!QTest::qWaitForWindowExposed(&history)) {
        return 1;
    }
    const double opened = (Now(CLOCK_MONOTONIC) - wall0) * 1000.0;
    std::printf("history of %d tasks: open to shown %.1f ms (%d rows)\n", tasks, opened,
                history.VisibleRows());
    return 0;
}

}  // namespace
}  // namespace lumio::bench

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc > 1 && std::string(argv[1]) == "--startup-child") {
        return lumio::bench::StartupChild(app);
    }
    char pattern[] = "/dev/shm/lumio-gui-bench.XXXXXX";
    const char* work = mkdtemp(pattern);
    if (work == nullptr) {
        return 1;
    }
    const std::string root = work;
    if (argc > 1 && std::string(argv[1]) == "--history") {
        const int rc = lumio::bench::MeasureHistory(root, argc > 2 ? std::atoi(argv[2]) : 10000);
        std::filesystem::remove_all(root);
        return rc;
    }
    setenv("HOME", root.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
    setenv("XDG_CACHE_HOME", (root + "/cache").c_str(), 1);
    const int mebibytes = argc > 1 ? std::atoi(argv[1]) : 512;
    const std::string rate = argc > 2 ? argv[2] : "10m";
    std::filesystem::create_directories(root + "/save");
    std::printf("platform: %s\n", qPrintable(QGuiApplication::platformName()));
    lumio::bench::MeasureStartup(QCoreApplication::applicationFilePath());
    {
        auto window = lumio::bench::MakeWindow(root + "/save");
        lumio::bench::MeasureIdle(*window);
        lumio::bench::MeasureDownload(*window, mebibytes, rate, root);
        window->Shutdown();
        (void)QTest::qWaitFor([&] { return window->IsShutDown(); }, 30000);
    }
    std::filesystem::remove_all(root);
    return 0;
}
