// The demo behind the README's first command, in its terminal form: scripts/demo.sh starts
// lumio-demo-site, lumio-cli saves one video as it is and converts one to MP3 and one to AVI,
// and nothing the demo started outlives it.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cli_process.h"
#include "convert/media_tools.h"
#include "platform/user_folders.h"
#include "support/environment_override.h"
#include "support/temp_dir.h"
#include "ui/main_window_settings.h"

namespace lumio::test {
namespace {

namespace fs = std::filesystem;

// Lines of the output that name a file in folder, in order.
std::vector<std::string> PathsIn(const std::string& out, const std::string& folder) {
    std::vector<std::string> paths;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind(folder + "/", 0) == 0) {
            paths.push_back(line);
        }
    }
    return paths;
}

// Command lines of the running processes that mention text (the demo folder is in the
// arguments of the demo site and of each lumio-cli run).
std::vector<std::string> ProcessesMentioning(const std::string& text) {
    std::vector<std::string> found;
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator("/proc", ignored)) {
        std::ifstream file(entry.path() / "cmdline", std::ios::binary);
        std::string line((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        std::replace(line.begin(), line.end(), '\0', ' ');
        if (line.find(text) != std::string::npos) {
            found.push_back(line);
        }
    }
    return found;
}

bool HoldsFileEndingIn(const std::string& folder, const std::string& ending) {
    std::error_code ignored;
    for (const auto& entry : fs::recursive_directory_iterator(folder, ignored)) {
        const std::string name = entry.path().filename().string();
        if (name.size() >= ending.size() &&
            name.compare(name.size() - ending.size(), ending.size(), ending) == 0) {
            return true;
        }
    }
    return false;
}

// Whether pid names a process that still runs (a zombie has ended).
bool Runs(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) {
        return false;
    }
    const auto close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

class DemoTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* source = std::getenv("LUMIO_SOURCE_DIR");
        ASSERT_NE(source, nullptr) << "LUMIO_SOURCE_DIR names the source tree";
        script_ = std::string(source) + "/scripts/demo.sh";
        // No display: the demo takes its terminal form even where a window could open.
        ::unsetenv("DISPLAY");
        ::unsetenv("WAYLAND_DISPLAY");
        ::setenv("LUMIO_DEMO_DIR", demoDir_.path().c_str(), 1);
    }

    CliResult RunDemo(const std::string& bytesPerSecond,
                      const std::function<bool()>& signalWhen = {}, int signal = 0) {
        ::setenv("LUMIO_DEMO_RATE", bytesPerSecond.c_str(), 1);
        return RunProgram(script_, {platform::ExecutableFolder()}, signalWhen, signal,
                          std::chrono::seconds(110));
    }

    TempDir demoDir_;
    std::string script_;
};

TEST_F(DemoTest, SavesOneVideoAndTwoConversionsWithSettingsOfItsOwn) {
    const CliResult result = RunDemo("0");
    ASSERT_EQ(result.exitCode, 0) << result.out << result.err;

    struct Expected {
        const char* extension;
        const char* container;  // as libavformat names it
        bool video;
    };
    const Expected expected[] = {
        {".mp4", "mp4", true}, {".mp3", "mp3", false}, {".avi", "avi", true}};
    const std::vector<std::string> paths = PathsIn(result.out, demoDir_.path());
    ASSERT_EQ(paths.size(), std::size(expected)) << result.out;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        const std::string& path = paths[i];
        EXPECT_EQ(fs::path(path).extension(), expected[i].extension) << path;
        const MediaInfo info = ProbeMedia(path);
        ASSERT_TRUE(info.opened) << path;
        EXPECT_NE(info.formatName.find(expected[i].container), std::string::npos)
            << path << ": " << info.formatName;
        EXPECT_EQ(info.hasVideo, expected[i].video) << path;
        EXPECT_TRUE(info.hasAudio) << path;
        EXPECT_GT(info.durationSeconds, 5.0) << path << ": the whole clip, not a part of it";
        EXPECT_EQ(info.decodeErrors, 0) << path;
    }

    // The test's own per-user folders stand for the user's: the demo keeps out of them.
    for (const char* variable : {"XDG_CONFIG_HOME", "XDG_CACHE_HOME"}) {
        EXPECT_FALSE(fs::exists(std::string(std::getenv(variable)) + "/Lumio Software"))
            << variable;
    }
    EXPECT_FALSE(fs::exists(std::string(std::getenv("XDG_DATA_HOME")) + "/lumio"))
        << "the task store";
    EXPECT_TRUE(ProcessesMentioning(demoDir_.path()).empty());
}

TEST_F(DemoTest, StoppedMidDownloadLeavesNothingRunning) {
    // Slow media, so that the signal surely meets a download under way.
    const std::string folder = demoDir_.path();
    const CliResult result = RunDemo(
        "20000", [&] { return HoldsFileEndingIn(folder, ".lm#"); }, SIGTERM);
    EXPECT_EQ(result.exitCode, 128 + SIGTERM) << result.out << result.err;
    EXPECT_TRUE(PathsIn(result.out, folder).empty()) << result.out;
    EXPECT_TRUE(ProcessesMentioning(folder).empty());
}

TEST_F(DemoTest, KilledOutrightItTakesItsProgramsAlong) {
    // A console program that notes its process id and then waits for ever; the real demo site.
    TempDir bin;
    for (const char* program : {"lumio-demo-site", "lumio-demo-tie"}) {
        fs::create_symlink(platform::ExecutableFolder() + "/" + program, bin.file(program));
    }
    WriteWholeFile(bin.file("lumio-cli"),
                   "#!/bin/sh\n"
                   "echo $$ >\"$LUMIO_DEMO_DIR/cli.part\"\n"
                   "mv \"$LUMIO_DEMO_DIR/cli.part\" \"$LUMIO_DEMO_DIR/cli.pid\"\n"
                   "exec sleep 600 </dev/null >/dev/null 2>&1\n");
    ::chmod(bin.file("lumio-cli").c_str(), 0755);
    ::setenv("LUMIO_DEMO_RATE", "0", 1);
    const std::string pidFile = demoDir_.file("cli.pid");
    const TempDir temp;  // the shared temporary folder, as the demo sees it
    {
        const EnvironmentOverride tmpdir("TMPDIR", temp.path());
        // SIGKILL runs none of the script's traps.
        RunProgram(
            script_, {bin.path()}, [&] { return fs::exists(pidFile); }, SIGKILL);
    }
    const pid_t cli = static_cast<pid_t>(std::stol(ReadWholeFile(pidFile)));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (Runs(cli) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_FALSE(Runs(cli)) << "the console program outlived the demo";
    if (Runs(cli)) {
        ::kill(cli, SIGKILL);
    }
    EXPECT_TRUE(ProcessesMentioning(demoDir_.path()).empty());
    // What the cleanup would have removed lies in the demo folder, not beside other users' files.
    EXPECT_TRUE(fs::is_empty(temp.path()));
}

TEST_F(DemoTest, WithADisplayTheWindowOpensOnADemoPageWithTheDemoFolder) {
    // A stand-in window that notes what it was given; the real programs do the rest.
    TempDir bin;
    for (const char* program : {"lumio-cli", "lumio-demo-site", "lumio-demo-tie"}) {
        fs::create_symlink(platform::ExecutableFolder() + "/" + program, bin.file(program));
    }
    WriteWholeFile(
        bin.file("lumio"),
        "#!/bin/sh\n"
        "printf '%s\\n%s\\n' \"$1\" \"$LUMIO_YOUTUBE_HOST\" >\"$LUMIO_DEMO_DIR/window\"\n"
        "cp \"$XDG_CONFIG_HOME/Lumio Software/settings.reg\" \"$LUMIO_DEMO_DIR/window.reg\"\n");
    ::chmod(bin.file("lumio").c_str(), 0755);
    // The store quotes texts: a folder name with a quote and a backslash must come through.
    const std::string folder = demoDir_.file("my \"demo\" \\ folder");
    ::setenv("LUMIO_DEMO_DIR", folder.c_str(), 1);
    ::setenv("DISPLAY", ":99", 1);
    ::setenv("LUMIO_DEMO_RATE", "0", 1);

    const CliResult result = RunProgram(script_, {bin.path()});
    ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
    std::istringstream window(ReadWholeFile(folder + "/window"));
    std::string url;
    std::string youTubeHost;
    std::getline(window, url);
    std::getline(window, youTubeHost);
    EXPECT_EQ(url.rfind("http://" + youTubeHost + "/watch?v=", 0), 0u) << url;

    MainWindowSettings settings(
        AppProfile(RegistryStore(folder + "/window.reg"), "Lumio Software", "lumio"),
        platform::ExecutableFolder());
    settings.LoadSettings();
    EXPECT_EQ(settings.saveDirectory, folder);
    EXPECT_EQ(settings.autoCheckUpdate, 0) << "the demo asks no outside server";
    EXPECT_TRUE(ProcessesMentioning(folder).empty());
}

}  // namespace
}  // namespace lumio::test
