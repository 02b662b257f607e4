#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "convert/convert_service.h"
#include "core/threads/serial_runner.h"
#include "download/download_service.h"
#include "engine/task_request.h"
#include "engine/task_subscriber.h"

namespace lumio {

// Runs tasks, one at a time, from a complete request to its end: the page analysis, the
// download, then the move into the save folder or the conversion, and reports typed facts to
// its subscribers. It never asks anyone anything while a task runs.
//
// Threads: Submit, Stop and Shutdown return at once; what blocks (handing the request to the
// download service, STOP, the services' shutdown) runs on the engine's own serial thread. The
// services report on their threads; the engine hands each fact to every subscriber's dispatch.
class TaskEngine : private DownloadEvents, private ConvertEvents {
public:
    using Converter = CConvertService::Converter;

    // The converter defaults to the transcoder.
    explicit TaskEngine(Converter converter = {});
    ~TaskEngine() override;
    TaskEngine(const TaskEngine&) = delete;
    TaskEngine& operator=(const TaskEngine&) = delete;

    // Before Start; the subscriber outlives the engine's facts.
    void Subscribe(TaskSubscriber& subscriber, FactDispatch dispatch);
    void Start();

    // The task runs once the one before it has let go of the services.
    TaskId Submit(TaskRequest request);
    // Stops the running task: its download is stopped and discarded, or its conversion stopped
    // with the download kept. A Stopped fact follows.
    void Stop();
    // Stops the services off the caller's thread, then runs then (on the engine's thread).
    void Shutdown(std::function<void()> then = nullptr);
    // Stops the services and runs what the engine's thread still holds, on the caller's
    // thread; the facts that work reports are still handed on. The destructor does it too.
    void Finish();
    bool IsShuttingDown() const { return shuttingDown_.load(); }

private:
    enum class Phase { kIdle, kDownloading, kConverting };
    struct Subscription {
        TaskSubscriber* subscriber;
        FactDispatch dispatch;
    };

    void RunTask(TaskId id, const TaskRequest& request);
    void RunDownload(const TaskRequest& request);
    void RunLocalConversion(TaskId id, const TaskRequest& request);
    // Moves or converts the file at filePath, named after namePath.
    void PlaceResult(TaskId id, const TaskRequest& request, const std::string& filePath,
                     const std::string& namePath);
    void MoveIntoSaveFolder(TaskId id, const TaskRequest& request, const std::string& filePath,
                            const std::string& namePath);
    void Emit(TaskId id, TaskFact::Variant what);
    void Fail(TaskId id, FailureReason reason, std::string detail = {}, std::string keptFile = {});
    // The task in hand and its request, as the services' reports need them.
    TaskId Current(TaskRequest* request = nullptr) const;
    void SetPhase(Phase phase);

    // DownloadEvents
    void OnAnalysed(const VideoInfo& info) override;
    void OnDownloadProgress(const DownloadProgress& progress) override;
    void OnDownloadFinished(const std::string& tempFilePath,
                            const std::string& outputPath) override;
    void OnDownloadFailed(DownloadError error) override;
    // ConvertEvents
    void OnConvertProgress(const ConvertProgress& progress) override;
    void OnConverted(const std::string& outputPath) override;
    void OnConvertFailed(const std::string& keptPath, const std::string& libraryError) override;

    std::vector<Subscription> subscriptions_;
    CDownloadService download_;
    CConvertService convert_;
    std::atomic<bool> shuttingDown_{false};

    mutable std::mutex mutex_;  // the task in hand
    TaskId nextId_ = 0;
    TaskId current_ = 0;
    TaskRequest request_;
    Phase phase_ = Phase::kIdle;
    bool stopRequested_ = false;

    SerialRunner runner_;  // last: its queued work still finds everything above
};

}  // namespace lumio
