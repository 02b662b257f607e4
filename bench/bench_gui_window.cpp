// The window's own costs: start-up (exec to the window shown), CPU while idle, the GUI
// thread's CPU during a 512 MiB download from nginx (progress once a second) and during three
// downloads at 20 MiB/s each, and the frame times of scrolling 10,000 tasks in the history and
// in the list of downloads.
//
//   bench_gui_window [MiB] [nginx rate per connection]     (defaults 512 and 10m): everything
//   bench_gui_window --history [TASKS]                      (default 10000): the history of that
//   many ended tasks, from the dialog's construction to its first paint, and its scrolling
//   bench_gui_window --list [TASKS]                         (default 10000): a window started
//   with that many unfinished tasks, its list of downloads scrolled
//   bench_gui_window --three                                three downloads at 20 MiB/s each
//
// Runs on the platform Qt picks (offscreen when there is no display; run it under xvfb-run for
// the X server's figures). Files live on /dev/shm.

#include <sys/syscall.h>
#include <unistd.h>

#include <QApplication>
#include <QHeaderView>
#include <QProcess>
#include <QScrollBar>
#include <QTableView>
#include <QTest>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/settings/settings_profile.h"
#include "gui/data_paths.h"
#include "gui/history_dialog.h"
#include "gui/lumio_window.h"
#include "gui/skin.h"
#include "gui/task_list_model.h"
#include "gui/task_list_view.h"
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

// Makes folder with big.mp4 of that many MiB in it, for nginx to serve; returns folder.
std::string MediaFolder(const std::string& folder, int mebibytes) {
    std::filesystem::create_directories(folder);
    std::ofstream big(folder + "/big.mp4", std::ios::binary);
    const std::vector<char> block(1 << 20, 'v');
    for (int i = 0; i < mebibytes; ++i) {
        big.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
    return folder;
}

void MeasureDownload(gui::LumioWindow& window, int mebibytes, const std::string& rate,
                     const std::string& work) {
    const std::string www = MediaFolder(work + "/www", mebibytes);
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

// Adds tasks to the store: ended ones (finished, with a title and a file) or unfinished ones.
void FillStore(TaskStore& store, const std::string& folder, int tasks, bool ended) {
    for (int i = 0; i < tasks; ++i) {
        TaskRequest request;
        request.address = "http://example.invalid/watch?v=" + std::to_string(i);
        request.saveDirectory = folder;
        const TaskStore::Claim claim = store.ClaimTask(request);
        if (ended) {
            store.SetTitle(claim.id, "Video number " + std::to_string(i));
            store.SetFinished(claim.id, folder + "/video" + std::to_string(i) + ".mp4", 1000);
            store.SetState(claim.id, TaskState::kFinished);
        }
    }
}

struct FrameTimes {
    double median = 0;
    double p95 = 0;
    double max = 0;
    std::size_t frames = 0;
};

FrameTimes Summarise(std::vector<double> ms) {
    FrameTimes times;
    if (ms.empty()) {
        return times;
    }
    std::sort(ms.begin(), ms.end());
    times.frames = ms.size();
    times.median = ms[ms.size() / 2];
    times.p95 = ms[std::min(ms.size() - 1, ms.size() * 95 / 100)];
    times.max = ms.back();
    return times;
}

struct ScrollFrames {
    FrameTimes wall;
    FrameTimes cpu;  // the GUI thread's own CPU time per frame: what a quiet machine would see
};

// Scrolls view from the top to the bottom a page at a time; a frame is one page step and the
// whole viewport painted again at once (what the screen shows after a Page Down).
ScrollFrames ScrollPages(QAbstractItemView& view) {
    QScrollBar* bar = view.verticalScrollBar();
    bar->setValue(0);
    QApplication::processEvents();
    std::vector<double> wall;
    std::vector<double> cpu;
    while (bar->value() < bar->maximum()) {
        const double start = Now(CLOCK_MONOTONIC);
        const double cpuStart = Now(CLOCK_THREAD_CPUTIME_ID);
        bar->setValue(std::min(bar->value() + bar->pageStep(), bar->maximum()));
        view.viewport()->repaint();
        cpu.push_back((Now(CLOCK_THREAD_CPUTIME_ID) - cpuStart) * 1000.0);
        wall.push_back((Now(CLOCK_MONOTONIC) - start) * 1000.0);
        QApplication::processEvents();
    }
    return {Summarise(wall), Summarise(cpu)};
}

void PrintFrames(const char* what, int rows, const ScrollFrames& frames) {
    std::printf(
        "%s, %d rows, page by page over %zu frames (budget 16.7 ms):\n"
        "  wall: median %.2f ms, 95th percentile %.2f ms, max %.2f ms\n"
        "  GUI thread CPU: median %.2f ms, 95th percentile %.2f ms, max %.2f ms\n",
        what, rows, frames.wall.frames, frames.wall.median, frames.wall.p95, frames.wall.max,
        frames.cpu.median, frames.cpu.p95, frames.cpu.max);
}

// Fills a store with tasks ended tasks, then times the history from its construction (the
// store read, the model filled) to the dialog shown on the screen, and its scrolling.
int MeasureHistory(const std::string& folder, int tasks) {
    TaskStore store(folder);
    FillStore(store, folder, tasks, /*ended=*/true);
    const double wall0 = Now(CLOCK_MONOTONIC);
    gui::HistoryDialog history(store, [](const QUrl&) {});
    history.show();
    if (!QTest::qWaitForWindowExposed(&history)) {
        return 1;
    }
    const double opened = (Now(CLOCK_MONOTONIC) - wall0) * 1000.0;
    std::printf("history of %d tasks: open to shown %.1f ms (%d rows)\n", tasks, opened,
                history.VisibleRows());
    PrintFrames("history scrolled", history.VisibleRows(), ScrollPages(*history.Table()));
    return 0;
}

// A window started with tasks unfinished tasks in its store (taken on paused, as without
// "Resume unfinished downloads at start"), its list of downloads scrolled.
int MeasureList(const std::string& root, int tasks) {
    setenv("XDG_DATA_HOME", (root + "/list-data").c_str(), 1);
    {
        TaskStore store(TaskStore::DefaultFolder());
        FillStore(store, root, tasks, /*ended=*/false);
    }
    auto window = MakeWindow(root);
    const double wall0 = Now(CLOCK_MONOTONIC);
    window->show();
    if (!QTest::qWaitFor([&] { return window->TaskList().rowCount() == tasks; }, 600000)) {
        std::fprintf(stderr, "the list holds %d of %d tasks\n", window->TaskList().rowCount(),
                     tasks);
        return 1;
    }
    std::printf("list of downloads: %d unfinished tasks taken on and listed in %.0f ms\n", tasks,
                (Now(CLOCK_MONOTONIC) - wall0) * 1000.0);
    QTest::qWait(200);
    PrintFrames("list of downloads scrolled", tasks, ScrollPages(*window->TaskListTable()));
    window->Shutdown();
    (void)QTest::qWaitFor([&] { return window->IsShutDown(); }, 60000);
    return 0;
}

// The GUI thread's CPU time from the kernel's account of it (utime + stime), in ms.
double KernelThreadCpuMs(pid_t tid) {
    std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const std::size_t end = text.rfind(')');  // the name may hold blanks
    std::istringstream fields(end == std::string::npos ? std::string() : text.substr(end + 2));
    std::string field;
    long ticks = 0;
    for (int i = 3; fields >> field && i <= 15; ++i) {
        if (i == 14 || i == 15) {  // utime, stime
            ticks += std::atol(field.c_str());
        }
    }
    return static_cast<double>(ticks) * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Three downloads at once, each at 20 MiB/s (five connections at nginx's 4m each), queued with
// Add to Queue; the GUI thread's CPU over 10 s while all three run.
void MeasureThreeDownloads(gui::LumioWindow& window, const std::string& work) {
    constexpr int kMebibytes = 320;  // 16 s at 20 MiB/s: the 10 s fit inside the transfer
    const std::string www = MediaFolder(work + "/www3", kMebibytes);
    test::NginxServer nginx(www, "4m");
    if (!nginx.IsRunning()) {
        std::fprintf(stderr, "nginx: %s\n", nginx.Error().c_str());
        return;
    }
    test::SiteServer site;
    test::SiteHostOverride hosts(site);
    window.Logic().Settings().downloadsAtOnce = 3;
    window.Application().Engine().SetDownloadsAtOnce(3);
    for (const char* id : {"one", "two", "three"}) {
        site.Serve(std::string("/watch?v=") + id,
                   test::SiteResponse::Page(test::YouTubeWatchPage(
                       id, {{nginx.Url("/slow/big.mp4"), "medium", "video/mp4", 18}})));
        window.UrlBox()->setText(
            QString::fromStdString("http://" + hosts.youTubeHost + "/watch?v=" + id));
        window.OnAddToQueue();
    }
    gui::TaskListModel& list = window.TaskList();
    const auto downloading = [&list] {
        int n = 0;
        for (int row = 0; row < list.rowCount(); ++row) {
            n += list.RowAt(row).state == TaskState::kDownloading ? 1 : 0;
        }
        return n;
    };
    if (!QTest::qWaitFor([&] { return downloading() == 3; }, 30000)) {
        std::fputs("three downloads did not run at once\n", stderr);
        return;
    }
    QTest::qWait(1000);  // past the connections' start
    const auto bytes = [&list] {
        int64_t sum = 0;
        for (int row = 0; row < list.rowCount(); ++row) {
            sum += list.RowAt(row).totalBytes * list.RowAt(row).percent / 100;
        }
        return sum;
    };
    const pid_t tid = static_cast<pid_t>(syscall(SYS_gettid));
    const double kernel0 = KernelThreadCpuMs(tid);
    const double thread0 = Now(CLOCK_THREAD_CPUTIME_ID);
    const double process0 = Now(CLOCK_PROCESS_CPUTIME_ID);
    const double wall0 = Now(CLOCK_MONOTONIC);
    const int64_t bytes0 = bytes();
    QTest::qWait(10000);
    const double wall = Now(CLOCK_MONOTONIC) - wall0;
    const double gui = (Now(CLOCK_THREAD_CPUTIME_ID) - thread0) * 1000.0;
    const double kernel = KernelThreadCpuMs(tid) - kernel0;
    const int still = downloading();
    std::string speeds;
    for (int row = 0; row < list.rowCount(); ++row) {
        speeds += (speeds.empty() ? "" : ", ") +
                  std::to_string(list.RowAt(row).speed * 10 / 1048576 / 10.0).substr(0, 4);
    }
    std::printf(
        "three downloads at 20 MiB/s each (%d still running after %.1f s; %.1f MiB/s in all by "
        "the list's percentages, the speeds it shows: %s MiB/s): GUI thread CPU %.1f ms (%.2f %% "
        "of a core; /proc/self/task: %.0f ms), process CPU %.0f ms\n",
        still, wall, static_cast<double>(bytes() - bytes0) / wall / 1048576.0, speeds.c_str(), gui,
        gui / wall / 10.0, kernel, (Now(CLOCK_PROCESS_CPUTIME_ID) - process0) * 1000.0);
    if (!QTest::qWaitFor([&] { return downloading() == 0; }, 120000)) {
        std::fputs("the downloads did not end\n", stderr);
    }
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
    setenv("HOME", root.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
    setenv("XDG_CACHE_HOME", (root + "/cache").c_str(), 1);
    setenv("XDG_DATA_HOME", (root + "/data").c_str(), 1);
    const std::string mode = argc > 1 ? argv[1] : "";
    const int tasks = argc > 2 ? std::atoi(argv[2]) : 10000;
    std::printf("platform: %s\n", qPrintable(QGuiApplication::platformName()));
    int rc = 0;
    if (mode == "--history") {
        rc = lumio::bench::MeasureHistory(root + "/history", tasks);
    } else if (mode == "--list") {
        rc = lumio::bench::MeasureList(root, tasks);
    } else if (mode == "--three") {
        auto window = lumio::bench::MakeWindow(root);
        window->show();
        lumio::bench::MeasureThreeDownloads(*window, root);
        window->Shutdown();
        (void)QTest::qWaitFor([&] { return window->IsShutDown(); }, 30000);
    } else {
        const int mebibytes = argc > 1 ? std::atoi(argv[1]) : 512;
        const std::string rate = argc > 2 ? argv[2] : "10m";
        lumio::bench::MeasureStartup(QCoreApplication::applicationFilePath());
        {
            auto window = lumio::bench::MakeWindow(root);
            lumio::bench::MeasureIdle(*window);
            lumio::bench::MeasureDownload(*window, mebibytes, rate, root);
            lumio::bench::MeasureThreeDownloads(*window, root);
            window->Shutdown();
            (void)QTest::qWaitFor([&] { return window->IsShutDown(); }, 30000);
        }
        rc = lumio::bench::MeasureHistory(root + "/history", 10000);
        if (rc == 0) {
            rc = lumio::bench::MeasureList(root, 10000);
        }
    }
    std::filesystem::remove_all(root);
    return rc;
}
