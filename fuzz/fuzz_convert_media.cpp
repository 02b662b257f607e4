// Feeds mutated small media files through Convert. The first byte picks the output: even ->
// the MP3 (audio only) profile, odd -> a small AVI video profile, so the audio path and the
// picture path (scaler, frame-rate sync) both meet damaged input. A watchdog raises the stop
// flag after two seconds so that a file claiming hours of media cannot hold the run.

#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

extern "C" {
#include <libavutil/log.h>
}

#include "convert/convert_state.h"
#include "convert/transcoder.h"

namespace {

const std::string& WorkFolder() {
    static const std::string folder = [] {
        char pattern[] = "/tmp/lumio-fuzz-convert-XXXXXX";
        const char* made = mkdtemp(pattern);
        return std::string(made != nullptr ? made : "/tmp");
    }();
    return folder;
}

class Watchdog {
public:
    explicit Watchdog(std::chrono::milliseconds limit)
        : thread_([this, limit] {
              std::unique_lock<std::mutex> lock(mutex_);
              if (!done_.wait_for(lock, limit, [this] { return finished_; })) {
                  lumio::ConversionStopFlag() = 1;
              }
          }) {}
    ~Watchdog() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            finished_ = true;
        }
        done_.notify_one();
        thread_.join();
    }

private:
    std::mutex mutex_;
    std::condition_variable done_;
    bool finished_ = false;
    std::thread thread_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = (av_log_set_level(AV_LOG_QUIET), true);
    (void)quiet;
    if (size < 1) {
        return 0;
    }
    const bool video = (data[0] & 1) != 0;
    const std::string input = WorkFolder() + "/input";
    const std::string output = WorkFolder() + (video ? "/output.avi" : "/output.mp3");
    if (FILE* file = std::fopen(input.c_str(), "wb")) {
        std::fwrite(data + 1, 1, size - 1, file);
        std::fclose(file);
    } else {
        return 0;
    }
    unlink(output.c_str());
    lumio::ConversionStopFlag() = 0;
    lumio::GetConvertProgressCounters().Clear();
    {
        Watchdog watchdog(std::chrono::seconds(2));
        if (video) {
            lumio::Convert({.inputPath = input,
                            .outputPath = output,
                            .containerName = "avi",
                            .audioCodecName = "mp3",
                            .audioBitRateKbps = 32,
                            .videoCodecName = "msmpeg4v2",
                            .videoBitRateKbps = 64,
                            .frameRate = 10,
                            .width = 64,
                            .height = 48});
        } else {
            lumio::Convert({.inputPath = input,
                            .outputPath = output,
                            .containerName = "mp3",
                            .videoCodecName = "none"});
        }
    }
    unlink(output.c_str());
    lumio::ConversionStopFlag() = 0;
    return 0;
}
