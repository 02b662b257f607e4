#include "engine/task_engine.h"

#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

#include "convert/output_profiles.h"
#include "core/files/file_naming.h"
#include "core/files/file_ops.h"
#include "download/download_request.h"

namespace lumio {
namespace {

uint64_t FileSize(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? uint64_t(info.st_size) : 0;
}

// The time still to go, at the pace the conversion kept so far; -1 while unknown.
int64_t ConvertRemainingSeconds(const ConvertProgress& p) {
    if (p.done == 0 || p.total < p.done) {
        return -1;
    }
    const double rest = double(p.total - p.done) / double(p.done);
    return int64_t(rest * p.elapsedSeconds + 0.5);
}

std::unique_ptr<DownloadRequest> DownloadRequestOf(const TaskRequest& task) {
    auto request = std::make_unique<DownloadRequest>();
    request->url = task.address;
    request->outputFormat = task.outputFormat;
    request->tempFolder = task.partialFolder;
    request->outputPath = JoinPath(task.partialFolder, FileNameFromURL(task.address));
    request->proxy = task.proxy;
    request->maxConnections = task.limits.maxConnections;
    request->maxRetries = task.limits.maxRetries;
    request->retryForever = task.limits.retryForever;
    return request;
}

}  // namespace

TaskEngine::TaskEngine(Converter converter)
    : download_(*this), convert_(*this, std::move(converter)) {}

TaskEngine::~TaskEngine() {
    Finish();
}

void TaskEngine::Finish() {
    shuttingDown_ = true;
    download_.Shutdown();
    convert_.Shutdown();
    runner_.Finish();
}

void TaskEngine::Subscribe(TaskSubscriber& subscriber, FactDispatch dispatch) {
    subscriptions_.push_back({&subscriber, std::move(dispatch)});
}

void TaskEngine::Start() {
    download_.Reset();
    download_.Start();
    convert_.Start();
}

TaskId TaskEngine::Submit(TaskRequest request) {
    TaskId id = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        id = ++nextId_;
    }
    runner_.Run([this, id, request = std::move(request)] { RunTask(id, request); });
    return id;
}

void TaskEngine::RunTask(TaskId id, const TaskRequest& request) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        current_ = id;
        request_ = request;
        stopRequested_ = false;
        phase_ = Phase::kDownloading;
    }
    if (request.kind == TaskKind::kConvertFile) {
        RunLocalConversion(id, request);
    } else {
        RunDownload(request);
    }
}

void TaskEngine::RunDownload(const TaskRequest& request) {
    // Waits until a request still ending has let go of the service.
    download_.SubmitRequest(DownloadRequestOf(request));
}

// The conversion works on a copy in the partial folder, as on a finished download, so that the
// user's own file is never moved or wiped.
void TaskEngine::RunLocalConversion(TaskId id, const TaskRequest& request) {
    const std::string& file = request.sourceFile;
    std::error_code failure;
    if (!std::filesystem::is_regular_file(file, failure)) {
        Fail(id, FailureReason::kSourceUnreadable, "cannot read " + file);
        return;
    }
    std::string directory, name, copy, twin;
    SplitPath(file, directory, name);
    CreateDirectoryTree(request.partialFolder);
    MakeUniqueNamePair(JoinPath(request.partialFolder, name), copy, twin);
    if (!std::filesystem::copy_file(file, copy, failure)) {
        Fail(id, FailureReason::kSourceUnreadable,
             "cannot copy " + file + ": " + failure.message());
        return;
    }
    PlaceResult(id, request, copy, file);
}

void TaskEngine::PlaceResult(TaskId id, const TaskRequest& request, const std::string& filePath,
                             const std::string& namePath) {
    const bool convert = !IsConversionUnneeded(request.outputFormat, filePath);
    Emit(id, DownloadedFact{.convertNext = convert});
    if (!convert) {
        MoveIntoSaveFolder(id, request, filePath, namePath);
        return;
    }
    SetPhase(Phase::kConverting);
    // Reported before the service starts: what a conversion that ends at once reports must
    // come after it.
    Emit(id, ConversionStartedFact{});
    if (!convert_.StartConvert(filePath, request.outputFormat, namePath, request.saveDirectory)) {
        SetPhase(Phase::kIdle);
        Fail(id, FailureReason::kCannotConvert);
    }
}

void TaskEngine::MoveIntoSaveFolder(TaskId id, const TaskRequest& request,
                                    const std::string& filePath, const std::string& namePath) {
    std::string directory, name, finalPath, temporaryPath;
    SplitPath(namePath, directory, name);
    MakeUniqueNamePair(JoinPath(request.saveDirectory, name), finalPath, temporaryPath);
    if (!MoveFileTo(filePath, finalPath)) {
        // The file stays where it was made; the user learns whether the save folder is gone or
        // cannot take the file (full, read-only, not ours to write).
        Fail(id, errno == ENOENT || errno == ENOTDIR ? FailureReason::kSaveFolderMissing
                                                     : FailureReason::kFileWrite);
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    SetPhase(Phase::kIdle);
    Emit(id, FinishedFact{.path = finalPath, .size = FileSize(finalPath), .converted = false});
}

void TaskEngine::Stop() {
    TaskId id = 0;
    bool converting = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopRequested_ = true;
        id = current_;
        converting = phase_ == Phase::kConverting;
    }
    runner_.Run([this, id, converting] {
        if (!converting) {
            download_.Cancel();
        }
        convert_.RequestStop();
        SetPhase(Phase::kIdle);
        Emit(id, StoppedFact{});
    });
}

void TaskEngine::Shutdown(std::function<void()> then) {
    shuttingDown_ = true;
    runner_.Run([this, then = std::move(then)] {
        download_.Shutdown();
        convert_.Shutdown();
        if (then) {
            then();
        }
    });
}

void TaskEngine::Emit(TaskId id, TaskFact::Variant what) {
    const TaskFact fact{.task = id, .what = std::move(what)};
    for (const Subscription& s : subscriptions_) {
        TaskSubscriber* subscriber = s.subscriber;
        s.dispatch([subscriber, fact] { subscriber->OnTaskFact(fact); });
    }
}

void TaskEngine::Fail(TaskId id, FailureReason reason, std::string detail, std::string keptFile) {
    TaskRequest request;
    Current(&request);
    SetPhase(Phase::kIdle);
    Emit(id, FailedFact{.reason = reason,
                        .outputFormat = request.outputFormat,
                        .detail = std::move(detail),
                        .keptFile = std::move(keptFile)});
}

TaskId TaskEngine::Current(TaskRequest* request) const {
    std::lock_guard<std::mutex> lock(mutex_);
    if (request != nullptr) {
        *request = request_;
    }
    return current_;
}

void TaskEngine::SetPhase(Phase phase) {
    std::lock_guard<std::mutex> lock(mutex_);
    phase_ = phase;
}

// ---------------------------------------------------------------------------------------------
// What the services report, on their threads

void TaskEngine::OnAnalysed(const VideoInfo& info) {
    TaskId id = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopRequested_ || shuttingDown_) {
            return;  // nothing of a stopped analysis is news any more
        }
        id = current_;
    }
    Emit(id, AnalysedFact{info});
}

void TaskEngine::OnDownloadProgress(const DownloadProgress& progress) {
    const int percent =
        ProgressPercent(double(progress.downloaded), double(progress.contentLength));
    Emit(Current(), ProgressFact{.progress = progress, .percent = percent});
}

void TaskEngine::OnDownloadFinished(const std::string& tempFilePath,
                                    const std::string& outputPath) {
    TaskRequest request;
    const TaskId id = Current(&request);
    PlaceResult(id, request, tempFilePath, outputPath);
}

void TaskEngine::OnDownloadFailed(DownloadError error) {
    Fail(Current(), FailureReasonOf(error));
}

void TaskEngine::OnConvertProgress(const ConvertProgress& progress) {
    Emit(Current(),
         ConvertingFact{.progress = progress,
                        .percent = ProgressPercent(double(progress.done), double(progress.total)),
                        .remainingSeconds = ConvertRemainingSeconds(progress)});
}

void TaskEngine::OnConverted(const std::string& outputPath) {
    SetPhase(Phase::kIdle);
    Emit(Current(),
         FinishedFact{.path = outputPath, .size = FileSize(outputPath), .converted = true});
}

void TaskEngine::OnConvertFailed(const std::string& keptPath, const std::string& libraryError) {
    Fail(Current(), FailureReason::kConvertFailed, libraryError, keptPath);
}

}  // namespace lumio
