// Our Convert against its two-core bound and against the ffmpeg command line, for every output
// profile (4-12), on a generated 60-second 1280x720 30 fps H.264/AAC clip. Each round runs
// three child processes: our conversion, the command line's, and our conversion timed with
// every stage and codec on one thread, which gives each kind of work's single-thread CPU time
// (video decoding with the reading, video encoding with the scaler, audio decoding, audio
// encoding with the resampler, muxing). The bound is the larger of half their sum and the
// longest of them: two cores cannot finish sooner. Wall time, CPU time and peak memory come
// from wait4. Prints a markdown table of the medians of --repeat rounds (default 5) with the
// one-minute load average at the end of each profile's rounds, and beside Convert / bound the
// median and range of each round's own ratio.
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
#include <numeric>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/log.h>
}

#include "convert/output_profiles.h"
#include "convert/stage_clock.h"
#include "convert/transcode_run.h"
#include "convert/transcoder.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// The ffmpeg command line's options for the same request as each output profile. Convert
// carries the input's AAC at 128 kbit/s over, so the command line is told that bit rate; the
// encoders it would pick by name ("libfaac" is no encoder here) are named.
struct CommandLine {
    int index;
    std::vector<std::string> arguments;
};

const std::vector<CommandLine>& CommandLines() {
    static const std::vector<CommandLine> lines = {
        {4,
         {"-c:v", "mpeg4", "-b:v", "512k", "-r", "30", "-c:a", "libmp3lame", "-b:a", "128k", "-f",
          "mp4"}},
        {5,
         {"-c:v", "mpeg4", "-b:v", "512k", "-r", "24", "-s", "480x320", "-c:a", "aac", "-b:a",
          "128k", "-f", "mp4"}},
        {6,
         {"-c:v", "mpeg4", "-b:v", "512k", "-r", "24", "-s", "480x320", "-c:a", "aac", "-b:a",
          "128k", "-f", "mp4"}},
        {7,
         {"-c:v", "mpeg4", "-b:v", "384k", "-r", "24", "-s", "320x240", "-c:a", "aac", "-b:a",
          "128k", "-f", "mp4"}},
        {8,
         {"-c:v", "mpeg4", "-b:v", "512k", "-r", "30", "-s", "320x240", "-c:a", "aac", "-b:a",
          "128k", "-f", "mp4"}},
        {9,
         {"-c:v", "msmpeg4v2", "-b:v", "512k", "-r", "30", "-c:a", "libmp3lame", "-b:a", "128k",
          "-f", "avi"}},
        {10,
         {"-c:v", "wmv2", "-b:v", "512k", "-r", "30", "-c:a", "wmav2", "-b:a", "128k", "-f",
          "asf"}},
        {11, {"-b:v", "800k", "-b:a", "128k", "-f", "flv"}},
        {12, {"-vn", "-c:a", "libmp3lame", "-b:a", "128k", "-f", "mp3"}},
    };
    return lines;
}

const CommandLine* FindCommandLine(int index) {
    for (const CommandLine& line : CommandLines()) {
        if (line.index == index) {
            return &line;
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

bool WriteNumbers(const std::string& path, const std::vector<double>& numbers) {
    std::FILE* file = std::fopen(path.c_str(), "w");
    if (file == nullptr) {
        return false;
    }
    for (const double number : numbers) {
        std::fprintf(file, "%.4f\n", number);
    }
    return std::fclose(file) == 0;
}

std::vector<double> ReadNumbers(const std::string& path) {
    std::vector<double> numbers;
    std::FILE* file = std::fopen(path.c_str(), "r");
    if (file == nullptr) {
        return numbers;
    }
    for (double value = 0; std::fscanf(file, "%lf", &value) == 1;) {
        numbers.push_back(value);
    }
    std::fclose(file);
    return numbers;
}

// Our conversion; writes the wall time of Convert alone (without the process's start, which
// the program pays once, not per conversion) to wallPath.
int RunOne(int index, const std::string& input, const std::string& output,
           const std::string& wallPath) {
    const std::optional<lumio::OutputProfile> p = lumio::ProfileForFormat(index);
    if (!p) {
        return 2;
    }
    const auto start = std::chrono::steady_clock::now();
    const lumio::ConvertOutcome outcome =
        lumio::Convert(lumio::ConvertRequestFor(*p, input, output));
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return outcome.result == lumio::kConvertFinished && WriteNumbers(wallPath, {wall}) ? 0 : 1;
}

// The same conversion with every stage on one thread and each codec on one thread; writes
// the CPU seconds of each kind of work, one line each, to timesPath.
int TimeOne(int index, const std::string& input, const std::string& output,
            const std::string& timesPath) {
    const std::optional<lumio::OutputProfile> p = lumio::ProfileForFormat(index);
    if (!p) {
        return 2;
    }
    lumio::StageTimes times;
    lumio::TranscodeRun run(lumio::ConvertRequestFor(*p, input, output), times);
    if (run.Execute().result != lumio::kConvertFinished) {
        return 1;
    }
    std::vector<double> seconds;
    for (size_t kind = 0; kind < lumio::kStageKindCount; ++kind) {
        seconds.push_back(times.Seconds(static_cast<lumio::StageKind>(kind)));
    }
    return WriteNumbers(timesPath, seconds) ? 0 : 1;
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

// The machine's one-minute load average: the runs share the cores with whatever else runs.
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

double Median(std::vector<double> values) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// What one profile's rounds gave: per round the single-thread stage times, our wall and CPU
// time, the command line's wall time.
struct ProfileRuns {
    std::vector<std::vector<double>> stageSeconds;  // [kind][round]
    std::vector<double> ourWall, ourConvertWall, ourCpu, ourPeak, theirWall, timedOutside;
    bool ok = true;

    ProfileRuns() : stageSeconds(lumio::kStageKindCount) {}
};

ProfileRuns RunProfile(int index, const CommandLine& line, const std::string& clip,
                       const std::string& folder, int repeat) {
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    const std::string extension = lumio::ProfileForFormat(index)->extension;
    const std::string ourOutput = folder + "/ours" + extension;
    const std::string timedOutput = folder + "/timed" + extension;
    const std::string theirOutput = folder + "/theirs" + extension;
    const std::string timesPath = folder + "/times.txt";
    const std::string wallPath = folder + "/wall.txt";
    ProfileRuns runs;
    for (int round = 0; round < repeat && runs.ok; ++round) {
        fs::remove(ourOutput);
        fs::remove(timedOutput);
        const Measure ours =
            RunChild({self, "--run-one", std::to_string(index), clip, ourOutput, wallPath}, false);
        const std::vector<double> convertWall = ReadNumbers(wallPath);
        std::vector<std::string> command = {"ffmpeg",   "-hide_banner", "-loglevel", "error",
                                            "-nostdin", "-y",           "-i",        clip};
        command.insert(command.end(), line.arguments.begin(), line.arguments.end());
        command.push_back(theirOutput);
        const Measure theirs = RunChild(command, true);
        const Measure timed = RunChild(
            {self, "--time-one", std::to_string(index), clip, timedOutput, timesPath}, false);
        const std::vector<double> times = ReadNumbers(timesPath);
        runs.ok = ours.ok && theirs.ok && timed.ok && times.size() == lumio::kStageKindCount &&
                  convertWall.size() == 1;
        double sum = 0;
        for (size_t kind = 0; runs.ok && kind < times.size(); ++kind) {
            runs.stageSeconds[kind].push_back(times[kind]);
            sum += times[kind];
        }
        runs.timedOutside.push_back(timed.cpuSeconds - sum);
        runs.ourWall.push_back(ours.wallSeconds);
        runs.ourConvertWall.push_back(runs.ok ? convertWall[0] : 0);
        runs.ourCpu.push_back(ours.cpuSeconds);
        runs.ourPeak.push_back(ours.peakMiB);
        runs.theirWall.push_back(theirs.wallSeconds);
    }
    return runs;
}

// Two cores cannot finish sooner than half the stages' work or their longest stage.
double TwoCoreBound(const std::vector<double>& stageSeconds) {
    const double sum = std::accumulate(stageSeconds.begin(), stageSeconds.end(), 0.0);
    return std::max(sum / 2, *std::max_element(stageSeconds.begin(), stageSeconds.end()));
}

// Each round's Convert over that round's own bound, as "median (min-max)": a core's speed on
// a shared host drifts from minute to minute, and a round's two children run seconds apart.
std::string RoundRatios(const ProfileRuns& runs) {
    std::vector<double> ratios;
    for (size_t round = 0; round < runs.ourConvertWall.size(); ++round) {
        std::vector<double> stages;
        for (const std::vector<double>& kind : runs.stageSeconds) {
            stages.push_back(kind[round]);
        }
        ratios.push_back(runs.ourConvertWall[round] / TwoCoreBound(stages));
    }
    const auto [low, high] = std::minmax_element(ratios.begin(), ratios.end());
    char text[48];
    std::snprintf(text, sizeof text, "%.2f (%.2f-%.2f)", Median(ratios), *low, *high);
    return text;
}

void PrintRow(int index, const ProfileRuns& runs) {
    if (!runs.ok) {
        std::printf("| %d | FAILED ||||||||||||||\n", index);
        return;
    }
    std::vector<double> medians;
    std::string stages;
    for (const std::vector<double>& kind : runs.stageSeconds) {
        medians.push_back(Median(kind));
        char cell[32];
        std::snprintf(cell, sizeof cell, " %.2f |", medians.back());
        stages += cell;
    }
    const double sum = std::accumulate(medians.begin(), medians.end(), 0.0);
    const double bound = TwoCoreBound(medians);
    const double ours = Median(runs.ourWall);
    const double convert = Median(runs.ourConvertWall);
    const double theirs = Median(runs.theirWall);
    std::printf(
        "| %d |%s %.2f | %.2f | %.2f | %.2f | %.2f | %.2f | %.0f | %.2f | %.2f | %s | %.2f | %s "
        "|\n",
        index, stages.c_str(), sum, Median(runs.timedOutside), bound, convert, ours,
        Median(runs.ourCpu), Median(runs.ourPeak), theirs, convert / bound,
        RoundRatios(runs).c_str(), ours / theirs, LoadAverage().c_str());
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 6 && std::strcmp(argv[1], "--run-one") == 0) {
        av_log_set_level(AV_LOG_ERROR);  // as the command line's -loglevel error
        return RunOne(std::atoi(argv[2]), argv[3], argv[4], argv[5]);
    }
    if (argc == 6 && std::strcmp(argv[1], "--time-one") == 0) {
        av_log_set_level(AV_LOG_ERROR);
        return TimeOne(std::atoi(argv[2]), argv[3], argv[4], argv[5]);
    }
    std::string clip;
    int repeat = 5;
    std::vector<int> indexes = {4, 5, 6, 7, 8, 9, 10, 11, 12};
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
    std::printf("load before: %s\n\n", LoadAverage().c_str());
    std::printf(
        "| profile | video decode s | video encode s | audio decode s | audio encode s | mux s "
        "| sum s | outside stages s | bound s | Convert wall s | process wall s | CPU s | peak "
        "MiB | ffmpeg wall s | Convert / bound | per round | process / ffmpeg | load |\n"
        "|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|\n");
    for (int index : indexes) {
        const CommandLine* line = FindCommandLine(index);
        if (line == nullptr || !lumio::ProfileForFormat(index)) {
            continue;
        }
        PrintRow(index, RunProfile(index, *line, clip, folder, repeat));
    }
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    return 0;
}
