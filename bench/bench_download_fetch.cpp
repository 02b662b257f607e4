// Downloads one address with the downloading job, the way the program does (five connections,
// five retries), and prints where the file went and how long it took. Used by
// bench/download_bench.sh, which runs it beside curl, aria2c and axel on the same files.
// With a limit (bytes per second, 0: a limiter without a limit) the download shares a rate
// limiter, as every download of the program does. With LUMIO_BENCH_PARTIAL set the download
// is resumable, its partial file at that path and its control record beside it.
//
//     bench_download_fetch <url> <output directory> [connections] [limit]

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>

#include "core/threads/threadlib.h"
#include "download/download_events.h"
#include "download/download_request.h"
#include "download/download_service_hook.h"
#include "download/downloading_job.h"
#include "download/rate_limiter.h"

namespace {

using namespace lumio;

// Takes the outcome and the job back; everything else the job reports is dropped.
class Outcome : public DownloadEvents, public CDownloadServiceHook {
public:
    void OnAnalysed(const VideoInfo&) override {}
    void OnDownloadProgress(const DownloadProgress&) override {}
    void OnDownloadFinished(const std::string& tempFilePath, const std::string&) override {
        std::lock_guard<std::mutex> lock(mutex_);
        file_ = tempFilePath;
    }
    void OnDownloadFailed(DownloadError code) override {
        std::lock_guard<std::mutex> lock(mutex_);
        failure_ = code;
    }

    bool OnJobFinished(CDownloadingJob* job) override {
        delete job;
        std::lock_guard<std::mutex> lock(mutex_);
        ended_ = true;
        changed_.notify_all();
        return true;
    }

    // The downloaded file, or empty after a failure.
    std::string Wait(int& failure) {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return ended_; });
        failure = failure_;
        return file_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool ended_ = false;
    std::string file_;
    int failure_ = -1;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <url> <output directory> [connections] [limit]\n", argv[0]);
        return 2;
    }
    ThreadLib::Initialize();
    auto request = std::make_unique<DownloadRequest>();
    request->url = argv[1];
    const std::string url = argv[1];
    request->outputPath = std::string(argv[2]) + "/" + url.substr(url.rfind('/') + 1);
    request->maxConnections = argc > 3 ? std::atoi(argv[3]) : 5;
    request->maxRetries = 5;
    request->retryWaitMs = 200;
    // A resumable download keeps its control record beside this partial file.
    if (const char* partial = std::getenv("LUMIO_BENCH_PARTIAL"); partial != nullptr && *partial) {
        request->resumable = true;
        request->partialPath = partial;
    }
    if (argc > 4) {
        request->rateLimiter = std::make_shared<RateLimiter>();
        request->rateLimiter->SetRate(std::strtoull(argv[4], nullptr, 10));
    }

    Outcome outcome;
    const auto start = std::chrono::steady_clock::now();
    (new CDownloadingJob(std::move(request), &outcome, &outcome))->Start();
    int failure = -1;
    const std::string file = outcome.Wait(failure);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (file.empty()) {
        std::fprintf(stderr, "download failed with code %d\n", failure);
        return 1;
    }
    std::printf("%s\t%.3f\n", file.c_str(), seconds);
    return 0;
}
