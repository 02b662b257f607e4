#include "engine/task_run.h"

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <memory>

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

std::unique_ptr<DownloadRequest> DownloadRequestOf(const TaskRequest& task,
                                                   const RunKeeping& keeping) {
    auto request = std::make_unique<DownloadRequest>();
    request->url = task.address;
    request->outputFormat = task.outputFormat;
    request->tempFolder = task.partialFolder;
    request->outputPath = JoinPath(task.partialFolder, FileNameFromURL(task.address));
    request->proxy = task.proxy;
    request->rateLimiter = keeping.rateLimiter;
    // A kept download lives under a stable name and continues in a later run.
    request->partialPath = keeping.partialPath;
    request->resumable = !keeping.partialPath.empty();
    request->maxConnections = task.limits.maxConnections;
    request->maxRetries = task.limits.maxRetries;
    request->retryForever = task.limits.retryForever;
    request->streamTag = task.streamTag;
    request->streamsOnly = task.streamsOnly;
    request->followable = ProfileForFormat(task.outputFormat).has_value();
    return request;
}

}  // namespace

TaskRun::TaskRun(TaskId id, TaskRequest request, RunKeeping keeping, TaskRunOwner& owner,
                 ConversionGate& conversions, CConvertService::Converter converter)
    : id_(id),
      request_(std::move(request)),
      keeping_(std::move(keeping)),
      owner_(owner),
      conversions_(conversions),
      download_(*this),
      convert_(*this, std::move(converter)) {}

TaskRun::~TaskRun() {
    ending_ = true;
    conversions_.Wake();
    EndFollowing();
    download_.Shutdown();
    convert_.Shutdown();
    runner_.Finish();
    LeaveGate();
}

void TaskRun::Begin() {
    runner_.Run([this] {
        if (request_.kind == TaskKind::kConvertFile) {
            convert_.Start();
            RunLocalConversion();
            return;
        }
        download_.Reset();
        download_.Start();
        convert_.Start();
        RunDownload();
    });
}

void TaskRun::RunDownload() {
    download_.SubmitRequest(DownloadRequestOf(request_, keeping_));
}

// The conversion works on a copy in the partial folder, as on a finished download, so that the
// user's own file is never moved or wiped.
void TaskRun::RunLocalConversion() {
    const std::string& file = request_.sourceFile;
    std::error_code failure;
    if (!std::filesystem::is_regular_file(file, failure)) {
        Fail(FailureReason::kSourceUnreadable, "cannot read " + file);
        return;
    }
    std::string directory, name, copy, twin;
    SplitPath(file, directory, name);
    CreateDirectoryTree(request_.partialFolder);
    MakeUniqueNamePair(JoinPath(request_.partialFolder, name), copy, twin);
    if (!std::filesystem::copy_file(file, copy, failure)) {
        Fail(FailureReason::kSourceUnreadable, "cannot copy " + file + ": " + failure.message());
        return;
    }
    PlaceResult(copy, file);
}

void TaskRun::PlaceResult(const std::string& filePath, const std::string& namePath) {
    const bool convert = !IsConversionUnneeded(request_.outputFormat, filePath);
    Report(DownloadedFact{.convertNext = convert});
    if (!convert) {
        MoveIntoSaveFolder(filePath, namePath);
        return;
    }
    phase_ = Phase::kConverting;
    runner_.Run([this, filePath, namePath] { Convert(filePath, namePath); });
}

void TaskRun::Convert(const std::string& filePath, const std::string& namePath) {
    if (!conversions_.Enter(ending_)) {
        // Stopped while another task's conversion ran: the download is kept, as a stopped
        // conversion keeps it.
        std::string kept;
        PlaceInSaveFolder(filePath, namePath, kept);
        return;
    }
    inGate_ = true;
    // Reported before the service starts: what a conversion that ends at once reports must
    // come after it.
    Report(ConversionStartedFact{});
    if (!convert_.StartConvert(filePath, request_.outputFormat, namePath, request_.saveDirectory)) {
        LeaveGate();
        Fail(FailureReason::kCannotConvert);
    }
}

void TaskRun::LeaveGate() {
    if (inGate_) {
        inGate_ = false;
        conversions_.Leave();
    }
}

bool TaskRun::PlaceInSaveFolder(const std::string& filePath, const std::string& namePath,
                                std::string& finalPath) {
    std::string directory, name, temporaryPath;
    SplitPath(namePath, directory, name);
    MakeUniqueNamePair(JoinPath(request_.saveDirectory, name), finalPath, temporaryPath);
    return MoveFileTo(filePath, finalPath);
}

void TaskRun::MoveIntoSaveFolder(const std::string& filePath, const std::string& namePath) {
    std::string finalPath;
    if (!PlaceInSaveFolder(filePath, namePath, finalPath)) {
        // The file stays where it was made; the user learns whether the save folder is gone or
        // cannot take the file (full, read-only, not ours to write).
        Fail(errno == ENOENT || errno == ENOTDIR ? FailureReason::kSaveFolderMissing
                                                 : FailureReason::kFileWrite);
        return;
    }
    phase_ = Phase::kEnded;
    Report(FinishedFact{.path = finalPath, .size = FileSize(finalPath), .converted = false});
}

void TaskRun::Stop() {
    ending_ = true;
    conversions_.Wake();
    EndFollowing();
    runner_.Run([this] {
        if (phase_ != Phase::kConverting) {
            download_.Cancel();
        }
        // Also when the download ended just now and its conversion is starting.
        convert_.RequestStop();
        LeaveGate();
        EndDownload(StoppedFact{});
    });
}

bool TaskRun::Pause() {
    if (phase_ != Phase::kDownloading) {
        return false;
    }
    ending_ = true;
    EndFollowing();
    runner_.Run([this] {
        if (overlapping_) {
            // The conversion cannot go on without the rest of the file: it ends, leaving nothing.
            convert_.RequestStop();
            LeaveGate();
        }
        download_.Pause();
        EndDownload(PausedFact{});
    });
    return true;
}

void TaskRun::EndDownload(TaskFact::Variant ending) {
    phase_ = Phase::kEnded;
    Report(std::move(ending));
}

void TaskRun::Report(TaskFact::Variant what) {
    owner_.OnRunFact(*this, std::move(what));
}

void TaskRun::Fail(FailureReason reason, std::string detail, std::string keptFile) {
    phase_ = Phase::kEnded;
    Report(FailedFact{.reason = reason,
                      .outputFormat = request_.outputFormat,
                      .detail = std::move(detail),
                      .keptFile = std::move(keptFile)});
}

// ---------------------------------------------------------------------------------------------
// What the services report, on their threads

void TaskRun::OnAnalysed(const VideoInfo& info) {
    if (!ending_) {  // nothing of a stopped analysis is news any more
        Report(AnalysedFact{info});
    }
}

void TaskRun::OnDownloadProgress(const DownloadProgress& progress) {
    const int percent =
        ProgressPercent(double(progress.downloaded), double(progress.contentLength));
    Report(ProgressFact{.progress = progress, .percent = percent});
}

void TaskRun::OnDownloadFinished(const std::string& tempFilePath, const std::string& outputPath) {
    if (Follower()) {
        // Decided on the run's thread, after whatever the follower is doing there.
        runner_.Run(
            [this, tempFilePath, outputPath] { FollowedDownloadDone(tempFilePath, outputPath); });
        return;
    }
    PlaceResult(tempFilePath, outputPath);
}

void TaskRun::OnResumeOutcome(const ResumeOutcome& outcome) {
    Report(ResumedFact{.continued = outcome.continued, .keptBytes = outcome.keptBytes});
}

void TaskRun::OnDownloadFailed(DownloadError error) {
    if (const auto follower = Follower()) {
        // Noted before the reader fails, so the conversion's end reports the download's failure.
        downloadFailure_ = error;
        follower->Fail();
        runner_.Run([this, error] {
            if (!overlapping_) {
                Fail(FailureReasonOf(error));
            }
        });
        return;
    }
    Fail(FailureReasonOf(error));
}

void TaskRun::OnConvertProgress(const ConvertProgress& progress) {
    if (overlapping_ && phase_ == Phase::kDownloading) {
        return;  // the window shows the conversion once the download is done
    }
    Report(ConvertingFact{.progress = progress,
                          .percent = ProgressPercent(double(progress.done), double(progress.total)),
                          .remainingSeconds = ConvertRemainingSeconds(progress)});
}

void TaskRun::OnConverted(const std::string& outputPath) {
    runner_.Run([this] { LeaveGate(); });
    phase_ = Phase::kEnded;
    Report(FinishedFact{.path = outputPath, .size = FileSize(outputPath), .converted = true});
}

void TaskRun::OnConvertFailed(const std::string& keptPath, const std::string& libraryError) {
    runner_.Run([this] { LeaveGate(); });
    if (overlapping_ && ending_) {
        return;  // ended by the STOP or pause, which reports the end itself
    }
    if (const int failure = downloadFailure_.load(); overlapping_ && failure >= 0) {
        Fail(FailureReasonOf(DownloadError(failure)));
        return;
    }
    Fail(FailureReason::kConvertFailed, libraryError, keptPath);
}

}  // namespace lumio
