// Start-up and memory of the window program against an empty Qt Widgets window of the same
// size, in the same run on the same X server:
//
//   xvfb-run -a -s "-screen 0 1280x800x24" build/bin/bench_gui_startup build/bin/lumio [runs]
//
// Each run starts the program and times exec to the MapNotify of its top-level window on the
// X server; at that moment it also reads the main thread's CPU time and its time spent waiting
// for a core (/proc/PID/schedstat), which tell a slow program from a busy machine. Two seconds
// later it reads the process's resident memory and threads from /proc. The runs alternate
// between the programs; medians are reported, with the load average before and after. The
// window program runs with settings and folders of its own and its update check pointed at a
// closed local port. With --empty W H the program is the empty window itself; with --text W H
// it is a window of the same size with a caption, a text box and a button: the least a window
// that shows text pays (the font configuration and the fonts).

#include <spawn.h>
#include <sys/wait.h>

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

// After Qt: Xlib defines macros (Bool, Status) that Qt's headers use as names.
#include <X11/Xlib.h>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

struct Sample {
    double visibleMs = -1;
    double cpuMs = 0;   // the main thread's CPU time up to the window's map
    double waitMs = 0;  // its time ready to run but waiting for a core
    long rssKiB = 0;
    int threads = 0;
    int width = 0;
    int height = 0;
};

long StatusValue(pid_t pid, const std::string& key) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(key + ":", 0) == 0) {
            return std::atol(line.c_str() + key.size() + 1);
        }
    }
    return 0;
}

// Starts argv, waits for a top-level window to be mapped on display, then for the idle figures.
Sample Run(Display* display, const std::vector<std::string>& arguments) {
    Window root = DefaultRootWindow(display);
    XSelectInput(display, root, SubstructureNotifyMask);
    XSync(display, True);  // drops the events of earlier runs
    std::vector<char*> argv;
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    Sample sample;
    pid_t pid = 0;
    const Clock::time_point start = Clock::now();
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
        std::perror("posix_spawn");
        return sample;
    }
    const Clock::time_point limit = start + std::chrono::seconds(20);
    while (Clock::now() < limit && sample.visibleMs < 0) {
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            XWindowAttributes attributes;
            if (event.type == MapNotify && !event.xmap.override_redirect &&
                XGetWindowAttributes(display, event.xmap.window, &attributes) != 0 &&
                attributes.width > 100) {
                sample.visibleMs =
                    std::chrono::duration<double, std::milli>(Clock::now() - start).count();
                std::ifstream schedstat("/proc/" + std::to_string(pid) + "/schedstat");
                double runNs = 0;
                double waitNs = 0;
                schedstat >> runNs >> waitNs;
                sample.cpuMs = runNs / 1e6;
                sample.waitMs = waitNs / 1e6;
                sample.width = attributes.width;
                sample.height = attributes.height;
                break;
            }
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    std::this_thread::sleep_for(std::chrono::seconds(2));
    sample.rssKiB = StatusValue(pid, "VmRSS");
    sample.threads = static_cast<int>(StatusValue(pid, "Threads"));
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return sample;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

struct Medians {
    double visibleMs;
    double cpuMs;
    double rssMiB;
};

Medians Report(const char* name, const std::vector<Sample>& samples) {
    std::vector<double> ms, cpu, wait, rss, threads;
    for (const Sample& s : samples) {
        ms.push_back(s.visibleMs);
        cpu.push_back(s.cpuMs);
        wait.push_back(s.waitMs);
        rss.push_back(static_cast<double>(s.rssKiB) / 1024.0);
        threads.push_back(s.threads);
    }
    const Medians medians{Median(ms), Median(cpu), Median(rss)};
    std::printf(
        "%-14s exec to visible %6.1f ms (main thread CPU %5.1f ms, waiting for a core %5.1f ms)   "
        "idle RSS %5.1f MiB   threads %2.0f   (%zu runs)\n",
        name, medians.visibleMs, medians.cpuMs, Median(wait), medians.rssMiB, Median(threads),
        samples.size());
    return medians;
}

std::string LoadAverage() {
    std::ifstream loadavg("/proc/loadavg");
    double one = 0;
    loadavg >> one;
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", one);
    return text;
}

// A window of the given size; with text, a caption, a text box and a button in it.
int ReferenceWindow(int argc, char** argv, bool withText) {
    QApplication app(argc, argv);
    QWidget window;
    if (withText) {
        auto* layout = new QHBoxLayout(&window);
        layout->addWidget(new QLabel(QStringLiteral("Address:"), &window));
        layout->addWidget(new QLineEdit(QStringLiteral("https://example.org/"), &window));
        layout->addWidget(new QPushButton(QStringLiteral("START"), &window));
    }
    window.resize(std::atoi(argv[2]), std::atoi(argv[3]));
    window.show();
    return QApplication::exec();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && (std::string(argv[1]) == "--empty" || std::string(argv[1]) == "--text")) {
        return ReferenceWindow(argc, argv, std::string(argv[1]) == "--text");
    }
    if (argc < 2) {
        std::fputs("usage: bench_gui_startup PATH_TO_LUMIO [RUNS]\n", stderr);
        return 2;
    }
    const int runs = argc > 2 ? std::atoi(argv[2]) : 9;
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fputs("bench_gui_startup: no X display (run it under xvfb-run)\n", stderr);
        return 1;
    }
    // The window program's own settings, cache, data and socket folders, and no outside traffic.
    const std::filesystem::path home =
        std::filesystem::temp_directory_path() / ("lumio-startup-" + std::to_string(getpid()));
    for (const char* sub : {"config", "cache", "data", "runtime"}) {
        std::filesystem::create_directories(home / sub);
    }
    std::filesystem::permissions(home / "runtime", std::filesystem::perms::owner_all);
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
    setenv("XDG_CACHE_HOME", (home / "cache").c_str(), 1);
    setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (home / "runtime").c_str(), 1);
    setenv("LUMIO_UPDATE_HOST", "127.0.0.1:9", 1);

    const std::string self = std::filesystem::canonical("/proc/self/exe");
    const std::string loadBefore = LoadAverage();
    const Sample first = Run(display, {argv[1]});  // its size sizes the empty window
    if (first.visibleMs < 0) {
        std::fputs("bench_gui_startup: the window program showed no window\n", stderr);
        return 1;
    }
    const std::string width = std::to_string(first.width);
    const std::string height = std::to_string(first.height);
    std::vector<Sample> program, empty, text;
    for (int i = 0; i < runs; ++i) {
        program.push_back(Run(display, {argv[1]}));
        empty.push_back(Run(display, {self, "--empty", width, height}));
        text.push_back(Run(display, {self, "--text", width, height}));
    }
    std::printf("window %dx%d, load average %s before, %s after\n", first.width, first.height,
                loadBefore.c_str(), LoadAverage().c_str());
    const Medians lumio = Report("lumio", program);
    const Medians bare = Report("empty window", empty);
    Report("text window", text);
    std::printf(
        "ratio %.2fx (goal at most 1.5x; main thread CPU %.2fx), memory above %.1f MiB (goal at "
        "most 20 MiB)\n",
        lumio.visibleMs / bare.visibleMs, lumio.cpuMs / bare.cpuMs, lumio.rssMiB - bare.rssMiB);
    XCloseDisplay(display);
    std::filesystem::remove_all(home);
    return 0;
}
