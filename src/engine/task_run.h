#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "convert/convert_service.h"
#include "convert/waiting_file_reader.h"
#include "core/threads/serial_runner.h"
#include "download/download_service.h"
#include "download/rate_limiter.h"
#include "engine/conversion_gate.h"
#include "engine/task_facts.h"
#include "engine/task_request.h"

namespace lumio {

class TaskRun;

// Hears what a run reports, on the services' threads.
class TaskRunOwner {
public:
    virtual ~TaskRunOwner() = default;
    virtual void OnRunFact(TaskRun& run, TaskFact::Variant what) = 0;
};

// What a run's download shares with the engine: where it is kept between runs (an empty path:
// it is made in the partial folder of the request and lost when the run ends without its
// file) and the rate limit of every download (null: none).
struct RunKeeping {
    std::string partialPath;
    std::shared_ptr<RateLimiter> rateLimiter;
};

// One task's way from its request to its end, on services of its own: the page analysis and
// the download, then the move into the save folder or the conversion. It ends with one of
// Finished, Failed, Stopped or Paused. A segmented download that converts may be converted
// while it arrives (task_run_follow.cpp); its facts come in the same order.
//
// Threads: Begin, Stop and Pause return at once; what blocks runs on the run's serial thread.
// Destroying a run shuts its services down and waits for them.
class TaskRun : private DownloadEvents, private ConvertEvents {
public:
    TaskRun(TaskId id, TaskRequest request, RunKeeping keeping, TaskRunOwner& owner,
            ConversionGate& conversions, CConvertService::Converter converter);
    ~TaskRun() override;
    TaskRun(const TaskRun&) = delete;
    TaskRun& operator=(const TaskRun&) = delete;

    TaskId Id() const { return id_; }
    void Begin();
    // The download is stopped and discarded, or the conversion stopped with the download kept;
    // a Stopped fact follows.
    void Stop();
    // Ends the analysis or download, keeping what can continue; a Paused fact follows. False
    // (and nothing happens) once the conversion has begun.
    bool Pause();

private:
    enum class Phase { kDownloading, kConverting, kEnded };

    void RunDownload();
    void RunLocalConversion();
    // Moves or converts the file at filePath, named after namePath.
    void PlaceResult(const std::string& filePath, const std::string& namePath);
    void MoveIntoSaveFolder(const std::string& filePath, const std::string& namePath);
    // Moves the file into the save folder under a free name after namePath's; false with errno.
    bool PlaceInSaveFolder(const std::string& filePath, const std::string& namePath,
                           std::string& finalPath);
    // On the run's thread, once no other conversion runs.
    void Convert(const std::string& filePath, const std::string& namePath);
    void LeaveGate();
    void Report(TaskFact::Variant what);
    void Fail(FailureReason reason, std::string detail = {}, std::string keptFile = {});
    // Ends the download part for a STOP or a pause, then reports ending.
    void EndDownload(TaskFact::Variant ending);

    // Converting while downloading (task_run_follow.cpp).
    std::shared_ptr<WaitingFileReader> Follower();
    // On the run's thread: takes the gate, looks at the head and starts the conversion, or
    // lets go and leaves the conversion for after the download.
    void StartFollowing(const FollowableDownload& download);
    void DropFollower(const FollowableDownload& download);
    void FollowedDownloadDone(const std::string& tempFilePath, const std::string& outputPath);
    // For a STOP, a pause or the run's end: a following conversion is asked to stop, and the
    // reader's waits (the head check's among them) end, without waiting for anything.
    void EndFollowing();

    // DownloadEvents
    void OnAnalysed(const VideoInfo& info) override;
    void OnDownloadProgress(const DownloadProgress& progress) override;
    void OnDownloadFinished(const std::string& tempFilePath,
                            const std::string& outputPath) override;
    void OnDownloadFailed(DownloadError error) override;
    void OnResumeOutcome(const ResumeOutcome& outcome) override;
    void OnDownloadFollowable(const FollowableDownload& download) override;
    // ConvertEvents
    void OnConvertProgress(const ConvertProgress& progress) override;
    void OnConverted(const std::string& outputPath) override;
    void OnConvertFailed(const std::string& keptPath, const std::string& libraryError) override;

    const TaskId id_;
    const TaskRequest request_;
    const RunKeeping keeping_;
    TaskRunOwner& owner_;
    std::atomic<Phase> phase_{Phase::kDownloading};
    std::atomic<bool> ending_{false};  // a STOP or pause was asked for
    ConversionGate& conversions_;
    bool inGate_ = false;  // the run's thread only
    std::mutex followerMutex_;
    // The reader a conversion follows the download with; outlives the convert service.
    std::shared_ptr<WaitingFileReader> follower_;
    std::atomic<bool> overlapping_{false};  // that conversion was handed to the service
    std::atomic<int> downloadFailure_{-1};  // a DownloadError once a followed download failed
    CDownloadService download_;
    CConvertService convert_;
    SerialRunner runner_;  // last: its queued work still finds everything above
};

}  // namespace lumio
