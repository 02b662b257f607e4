#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/threads/threadlib.h"
#include "download/download_events.h"
#include "download/download_service_hook.h"

namespace lumio {

class CDownloadingJob;
class CHTMLPeeker;

// The analysis found no media address (a MetaCafe key without one).
constexpr int kAnalysisNoMediaAddress = -4;
// The page offers no stream with the format tag the request picked.
constexpr int kAnalysisStreamNotOffered = -30;
// The request asked for the streams alone: they are reported, nothing is downloaded.
constexpr int kAnalysisStreamsListed = -31;

// Distributes a MetaCafe media key ("a,b,...") over the five address slots and picks the
// address to download: the last part with quality class 3, else the one before it with class
// 1; kAnalysisNoMediaAddress when both are empty.
int PickMetaCafeAddress(const std::string& key, std::array<std::string, 5>& slots, std::string& url,
                        int& qualityClass);

// Why a failed page analysis failed, as the owner of the service hears it.
DownloadError DownloadErrorOfAnalysis(int analysisResult);

// The quality row of a YouTube quality level (0-8); -1 for any other level.
int QualityRowOfLevel(int level);

struct DownloadRequest;

// Runs the user's download requests one at a time on its worker "DownloadServiceWorker": page
// analysis, then the downloading job. Offers STOP (Cancel) and the orderly stop at exit.
class CDownloadService : public CDownloadServiceHook {
public:
    explicit CDownloadService(DownloadEvents& events);
    ~CDownloadService() override;
    CDownloadService(const CDownloadService&) = delete;
    CDownloadService& operator=(const CDownloadService&) = delete;

    void Reset();
    bool Start();
    // Waits until no other request runs, then hands the request to the worker.
    bool SubmitRequest(std::unique_ptr<DownloadRequest> request);
    // STOP: stops the running analysis or download and waits for it to end; what it wrote
    // goes, a resumable request's partial file and control record too.
    bool Cancel();
    // The same, but a resumable request keeps its partial file and control record (the job
    // records its cells once its connections have ended), so a later request continues it.
    bool Pause();
    // The orderly stop at exit; resumable requests keep their partial files as with Pause.
    void Shutdown();
    bool OnJobFinished(CDownloadingJob* job) override;

    // 0 when the request's address is ready to download, else a failure code (-1, -4, -6, -13).
    int IsDownloadQualityAvailable();

    bool IsCancelRequested() const { return cancelRequested_.load() != 0; }
    bool IsPauseRequested() const { return pauseRequested_.load() != 0; }
    bool IsShuttingDown() const { return shuttingDown_.load() != 0; }

    // The worker's bounds at shutdown (milliseconds); tests shorten them.
    uint32_t jobEndWaitMs = 10000;
    uint32_t workerEndWaitMs = 3000;

private:
    static int WorkerEntry(void* self);
    void WorkerLoop();
    void ReportAnalysisFailure(int result);
    void CancelAnalysis();
    bool EndRunningRequest();
    // What a request ended by STOP, pause or exit leaves on disk, as each of them wants it.
    void DisposeOfStopped(const DownloadRequest& request, bool jobRan) const;
    bool StopAnalysisSteps() const { return IsCancelRequested() || IsShuttingDown(); }
    // Runs the site's peeker on the request's page: 0 with the media key and the file name it
    // found, or the result the analysis ends with.
    int Peek(CHTMLPeeker& peeker, const DownloadRequest& request, std::string& key,
             std::string& fileName);
    void SetOutputName(DownloadRequest& request, const std::string& fileName);
    int AnalyseYouTube(DownloadRequest& request);
    int AnalyseMetaCafe(DownloadRequest& request);
    int AnalyseDailyMotion(DownloadRequest& request);
    void ReportAnalysed(const char* site, const std::string& title, int qualityRow,
                        bool namesQuality, std::vector<StreamSummary> streams);

    DownloadEvents& events_;
    std::atomic<int> cancelRequested_{0};
    std::atomic<int> pauseRequested_{0};
    std::atomic<int> shuttingDown_{0};
    uint32_t workerId_ = 0;
    ThreadLib::Semaphore wake_;
    ThreadLib::Semaphore workerEnded_;
    ThreadLib::Semaphore jobEnded_;
    ThreadLib::Semaphore readyGate_;
    // Guards the job and the running flag; held by the worker for the whole page analysis.
    // Recursive: a job that cannot start even one connection hands itself back from inside
    // Start, on the thread that holds this lock.
    std::recursive_mutex section_;
    std::unique_ptr<DownloadRequest> pending_;  // submitted, not yet handed to a job
    std::unique_ptr<CDownloadingJob> job_;
    bool jobRunning_ = false;
    std::array<std::string, 5> addressSlots_;
    std::mutex peekerMutex_;  // over activePeeker_: cancelled only while it fetches
    CHTMLPeeker* activePeeker_ = nullptr;
};

}  // namespace lumio
