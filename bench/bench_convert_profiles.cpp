// Our Convert against the ffmpeg command line on the same work: each output profile that
// converts video (and the audio-only one) on a generated 60-second 1280x720 30 fps H.264/AAC
// clip. Both run as child processes so that wall time, CPU time and peak memory are measured
// the same way (wait4). Prints a markdown table with the best and the median wall time of
// --repeat runs (CPU time of the best run, the highest peak).
//
//   bench_convert_profiles [--clip FILE] [--repeat N] [--profiles 4,5,9,10,11,12]

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/log.h>
}

#include "convert/transcoder.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct Profile {
    int index;
    const char* container;
    const char* videoCodec;
    int videoKbps;
    int frameRate;
    int width;
    int height;
    const char* audioCodec;
    const char* extension;
    std::vector<std::string> ffmpegArguments;  // the same request for the command line
};

// The input's audio is AAC at 128 kbit/s, which Convert carries over; the command line is
// told so explicitly.
const std::vector<Profile>& Profiles() {
    static const std::vector<Profile> profiles = {
        {4,
         "mp4",
         "mpeg4",
         512,
         30,
         -1,
         -1,
         "mp3",
         ".mp4",
         {"-c:v", "mpeg4", "-b:v", "512k", "-r", "30", "-c:a", "libmp3lame", "-b:a", "128k", "-f",
          "mp4"}},
        {5,
         "mp4",
         "mpeg4",
         512,
         24,
         480,
         320,
         "libfaac",
         ".mp4",
         {"-c:v", "mpeg4", "-b:v", "512k", "-r", "24", "-s", "480x320", "-c:a", "aac", "-b:a",
          "128k", "-f", "mp4"}},
        {9,
         "avi",
         "msmpeg4v2",
         512,
         30,
         -1,
         -1,
         "mp3",
         ".avi",
         {"-c:v", "msmpeg4v2", "-b:v", "512k", "-r", "30", "-c:a", "libmp3lame", "-b:a", "128k",
          "-f", "avi"}},
        {10,
         "asf",
         "wmv2",
         512,
         30,
         -1,
         -1,
         "wmav2",
         ".wmv",
         {"-c:v", "wmv2", "-b:v", "512k", "-r", "30", "-c:a", "wmav2", "-b:a", "128k", "-f",
          "asf"}},
        {11, "flv", "", 800, -1, -1, -1, "", ".flv", {"-b:v", "800k", "-b:a", "128k", "-f", "flv"}},
        {12,
         "mp3",
         "none",
         -1,
         -1,
         -1,
         -1,
         "",
         ".mp3",
         {"-vn", "-c:a", "libmp3lame", "-b:a", "128k", "-f", "mp3"}},
    };
    return profiles;
}

const Profile* FindProfile(int index) {
    for (const Profile& profile : Profiles()) {
        if (profile.index == index) {
            return &profile;
        }
    }
    return nullptr;
}

struct Measure {
    bool ok = false;
    double wallSeconds = 0;
    double cpuSeconds = 0;
    double peakMiB = 0;
};

Measure RunChild(std::vector<std::string> argv, bool searchPath) {
    std::vector<char*> raw;
    for (std::string& argument : argv) {
        raw.push_back(argument.data());
    }
    raw.push_back(nullptr);
    Measure measure;
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int spawned = searchPath
                            ? posix_spawnp(&pid, raw[0], nullptr, nullptr, raw.data(), environ)
                            : posix_spawn(&pid, raw[0], nullptr, nullptr, raw.data(), environ);
    if (spawned != 0) {
        return measure;
    }
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid) {
        return measure;
    }
    measure.wallSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    measure.cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    measure.peakMiB = static_cast<double>(usage.ru_maxrss) / 1024.0;
    measure.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return measure;
}

int RunOne(int index, const std::string& input, const std::string& output) {
    const Profile* p = FindProfile(index);
    if (p == nullptr) {
        return 2;
    }
    const lumio::ConvertOutcome outcome =
        lumio::Convert({.inputPath = input,
                        .outputPath = output,
                        .containerName = p->container,
                        .audioCodecName = p->audioCodec,
                        .videoCodecName = p->videoCodec,
                        .videoBitRateKbps = p->videoKbps,
                        .frameRate = static_cast<double>(p->frameRate),
                        .width = p->width,
                        .height = p->height});
    return outcome.result == lumio::kConvertFinished ? 0 : 1;
}

bool MakeClip(const std::string& path) {
    std::vector<std::string> argv = {
        "ffmpeg",    "-hide_banner",
        "-loglevel", "error",
        "-nostdin",  "-y",
        "-f",        "lavfi",
        "-i",        "testsrc2=size=1280x720:rate=30:duration=60",
        "-f",        "lavfi",
        "-i",        "sine=frequency=440:sample_rate=44100:duration=60",
        "-ac",       "2",
        "-c:v",      "libx264",
        "-preset",   "veryfast",
        "-pix_fmt",  "yuv420p",
        "-c:a",      "aac",
        "-b:a",      "128k",
        path};
    return RunChild(argv, true).ok;
}

Measure Best(const std::vector<Measure>& runs) {
    Measure best;
    for (const Measure& run : runs) {
        if (!run.ok) {
            return run;
        }
        if (!best.ok || run.wallSeconds < best.wallSeconds) {
            best.wallSeconds = run.wallSeconds;
            best.cpuSeconds = run.cpuSeconds;
            best.ok = true;
        }
        best.peakMiB = std::max(best.peakMiB, run.peakMiB);
    }
    return best;
}

// The machine's one-minute load average, printed with every row: the runs share the cores.
std::string LoadAverage() {
    std::FILE* file = std::fopen("/proc/loadavg", "r");
    if (file == nullptr) {
        return "?";
    }
    char text[32] = {};
    const int read = std::fscanf(file, "%31s", text);
    std::fclose(file);
    return read == 1 ? text : "?";
}

double MedianWall(const std::vector<Measure>& runs) {
    std::vector<double> walls;
    for (const Measure& run : runs) {
        walls.push_back(run.wallSeconds);
    }
    std::sort(walls.begin(), walls.end());
    const size_t middle = walls.size() / 2;
    return walls.size() % 2 == 1 ? walls[middle] : (walls[middle - 1] + walls[middle]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::strcmp(argv[1], "--run-one") == 0) {
        av_log_set_level(AV_LOG_ERROR);  // as the command line's -loglevel error
        return RunOne(std::atoi(argv[2]), argv[3], argv[4]);
    }
    std::string clip;
    int repeat = 3;
    std::vector<int> indexes = {4, 5, 9, 10, 11, 12};
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--clip") {
            clip = argv[i + 1];
        } else if (option == "--repeat") {
            repeat = std::max(1, std::atoi(argv[i + 1]));
        } else if (option == "--profiles") {
            indexes.clear();
            std::stringstream list(argv[i + 1]);
            for (std::string item; std::getline(list, item, ',');) {
                indexes.push_back(std::atoi(item.c_str()));
            }
        }
    }
    char pattern[] = "/tmp/lumio-bench-convert-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
        return 1;
    }
    const std::string folder = pattern;
    if (clip.empty()) {
        clip = folder + "/clip720p30.mp4";
        std::fprintf(stderr, "generating %s\n", clip.c_str());
        if (!MakeClip(clip)) {
            std::fprintf(stderr, "could not generate the clip\n");
            return 1;
        }
    }
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    std::printf(
        "| profile | Convert wall s best (median) | CPU s | peak MiB | ffmpeg wall s best "
        "(median) | CPU s | peak MiB | wall ratio best (median) | memory ratio | load "
        "|\n|---|---|---|---|---|---|---|---|---|---|\n");
    for (int index : indexes) {
        const Profile* p = FindProfile(index);
        if (p == nullptr) {
            continue;
        }
        std::vector<Measure> ours, theirs;
        for (int run = 0; run < repeat; ++run) {
            const std::string ourOutput = folder + "/ours" + p->extension;
            const std::string theirOutput = folder + "/theirs" + p->extension;
            fs::remove(ourOutput);
            ours.push_back(
                RunChild({self, "--run-one", std::to_string(index), clip, ourOutput}, false));
            std::vector<std::string> command = {"ffmpeg",   "-hide_banner", "-loglevel", "error",
                                                "-nostdin", "-y",           "-i",        clip};
            command.insert(command.end(), p->ffmpegArguments.begin(), p->ffmpegArguments.end());
            command.push_back(theirOutput);
            theirs.push_back(RunChild(command, true));
        }
        const Measure a = Best(ours);
        const Measure b = Best(theirs);
        if (!a.ok || !b.ok) {
            std::printf("| %d | %s | | | %s | | | | | |\n", index, a.ok ? "ok" : "FAILED",
                        b.ok ? "ok" : "FAILED");
            continue;
        }
        const double medianA = MedianWall(ours);
        const double medianB = MedianWall(theirs);
        std::printf(
            "| %d | %.2f (%.2f) | %.2f | %.0f | %.2f (%.2f) | %.2f | %.0f | %.2f (%.2f) | %.2f | "
            "%s |\n",
            index, a.wallSeconds, medianA, a.cpuSeconds, a.peakMiB, b.wallSeconds, medianB,
            b.cpuSeconds, b.peakMiB, a.wallSeconds / b.wallSeconds, medianA / medianB,
            a.peakMiB / b.peakMiB, LoadAverage().c_str());
        std::fflush(stdout);
    }
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    return 0;
}
