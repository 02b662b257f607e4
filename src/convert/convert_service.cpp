#include "convert/convert_service.h"

#include <memory>

#include "convert/convert_state.h"
#include "convert/transcoder.h"
#include "convert/transcoder_loader.h"
#include "core/files/file_naming.h"
#include "core/files/file_ops.h"
#include "platform/path_parts.h"
#include "platform/periodic_timer.h"
#include "platform/trace.h"

namespace lumio {
namespace {

// The transcoder module, opened on this service's first conversion; the input comes from the
// service's reader while it has one.
CConvertService::Converter ModuleConverter(const std::atomic<InputReader*>& reader) {
    auto transcoder = std::make_shared<OnDemandTranscoder>();
    return [transcoder, &reader](const std::string& source, const std::string& output,
                                 const OutputProfile& profile) {
        ConvertRequest request = ConvertRequestFor(profile, source, output);
        request.inputReader = reader.load();
        return transcoder->Convert(request);
    };
}

constexpr uint32_t kStopWaitMs = 1500;
constexpr uint32_t kWorkerEndWaitMs = 3000;

}  // namespace

CConvertService::CConvertService(ConvertEvents& events, Converter converter)
    : events_(events), converter_(converter ? std::move(converter) : ModuleConverter(reader_)) {}

CConvertService::~CConvertService() {
    Shutdown();
}

bool CConvertService::Start() {
    quit_ = 0;
    workerId_ = ThreadLib::CreateThread(&CConvertService::WorkerEntry, this);
    if (workerId_ == 0) {
        return false;
    }
    ThreadLib::SetThreadName(workerId_, "ConvertServiceThread");
    started_ = ThreadLib::StartThread(workerId_);
    return started_;
}

bool CConvertService::StartConvert(const std::string& sourcePath, int formatIndex,
                                   const std::string& namePath, const std::string& saveDirectory,
                                   InputReader* reader) {
    const auto profile = ProfileForFormat(formatIndex);
    if (!profile || converting_.load()) {
        return false;
    }
    sourcePath_ = sourcePath;
    reader_ = reader;
    profile_ = *profile;
    std::string directory, name;
    SplitPath(namePath, directory, name);
    outputPath_ =
        JoinPath(saveDirectory, std::string(platform::WithoutExtension(name)) + profile_.extension);

    elapsedSeconds_ = 0;
    SetLibraryError({});
    GetConvertProgressCounters().Clear();
    ConversionStopFlag() = 0;
    finished_ = 0;
    converting_ = true;
    {
        std::lock_guard<std::mutex> lock(timerMutex_);
        if (progressTimerId_ != 0) {
            platform::TimeKillEvent(progressTimerId_);
        }
        progressTimerId_ = platform::TimeSetEvent(1000, [this] { ProgressReport(); });
    }
    wake_.Release();
    return true;
}

void CConvertService::AskStop() {
    // The flag is the process's: raised only for a conversion of this service, or it would
    // stop another task's (this service's run ending while that one converts).
    if (converting_.load()) {
        ConversionStopFlag() = 1;
    }
    if (InputReader* reader = reader_.load()) {
        reader->Cancel();
    }
}

bool CConvertService::RequestStop() {
    AskStop();
    // Nothing to wait for when no conversion runs: STOP during a download returns at once.
    if (converting_.load()) {
        conversionStopped_.Wait(kStopWaitMs);
    }
    return true;
}

void CConvertService::Shutdown() {
    if (!started_.exchange(false)) {
        return;
    }
    RequestStop();
    quit_ = 1;
    wake_.Release();
    if (!workerEnded_.Wait(kWorkerEndWaitMs)) {
        ThreadLib::TerminateThread(workerId_);
    }
    workerId_ = 0;
    StopProgressTimer();
}

int CConvertService::WorkerEntry(void* self) {
    static_cast<CConvertService*>(self)->WorkerLoop();
    return 0;
}

void CConvertService::WorkerLoop() {
    while (quit_.load() == 0) {
        wake_.Wait();
        if (quit_.load() != 0) {
            break;
        }
        Convert();
    }
    workerEnded_.Release();
}

void CConvertService::Convert() {
    std::string finalPath, temporaryPath;
    MakeUniqueNamePair(sourcePath_, finalPath, temporaryPath);
    const ConvertOutcome outcome = converter_(sourcePath_, temporaryPath, profile_);
    int result = outcome.result;
    if (InputReader* reader = reader_.load()) {
        // The download went on beside the conversion: its file is in hand once it ended. A
        // conversion of a download that never finished is no result.
        sourcePath_ = reader->FinishedPath();
        reader_ = nullptr;
        if (sourcePath_.empty() && result == kConvertFinished) {
            result = kConvertFailed;
        }
    }
    platform::Trace("CConvertService", "Convert", result);
    StopProgressTimer();
    SetLibraryError(outcome.libraryError);
    if (result == 0) {
        OnFinished(temporaryPath);
    } else if (result == 1) {
        OnStopped(temporaryPath);
        converting_ = false;
    } else {
        // Whatever the transcoder could not do, the user gets the downloaded file and the
        // window returns to idle; no result may leave it converting for ever.
        OnFailed(temporaryPath);
    }
}

std::string CConvertService::LastLibraryError() const {
    std::lock_guard<std::mutex> lock(libraryErrorMutex_);
    return libraryError_;
}

void CConvertService::SetLibraryError(std::string text) {
    std::lock_guard<std::mutex> lock(libraryErrorMutex_);
    libraryError_ = std::move(text);
}

void CConvertService::ProgressReport() {
    const uint32_t elapsed = ++elapsedSeconds_;
    ConvertProgressCounters& counters = GetConvertProgressCounters();
    const int64_t total = counters.total.load();
    const int64_t done = finished_.load() == 1 ? total : counters.done.load();
    ConvertProgress progress;
    progress.done = done > 0 ? static_cast<uint64_t>(done) : 0;
    progress.total = total > 0 ? static_cast<uint64_t>(total) : 0;
    progress.elapsedSeconds = elapsed;
    events_.OnConvertProgress(progress);
}

void CConvertService::StopProgressTimer() {
    std::lock_guard<std::mutex> lock(timerMutex_);
    if (progressTimerId_ != 0) {
        platform::TimeKillEvent(progressTimerId_);
        progressTimerId_ = 0;
    }
}

void CConvertService::OnFinished(const std::string& temporaryPath) {
    finished_ = 1;
    ProgressReport();
    if (FileExists(outputPath_)) {
        outputPath_ = MakeUniqueName(outputPath_);
    }
    if (!MoveFileTo(temporaryPath, outputPath_)) {
        // The converted file could not be put in place: keep the download instead of it.
        OnFailed(temporaryPath);
        return;
    }
    WipeAndDeleteFile(sourcePath_);
    const std::string output = outputPath_;
    // Free for the next conversion before its owner hears of the end: the owner may hand the
    // next one over at once.
    converting_ = false;
    events_.OnConverted(output);
}

void CConvertService::OnStopped(const std::string& temporaryPath) {
    MoveSourceBeside(OutputPathWithSourceExtension());
    WipeAndDeleteFile(temporaryPath);
    conversionStopped_.Release();
}

void CConvertService::OnFailed(const std::string& temporaryPath) {
    WipeAndDeleteFile(temporaryPath);
    const std::string kept = MoveSourceBeside(OutputPathWithSourceExtension());
    const std::string error = LastLibraryError();
    converting_ = false;
    events_.OnConvertFailed(kept, error);
}

std::string CConvertService::OutputPathWithSourceExtension() const {
    return std::string(platform::WithoutExtension(outputPath_))
        .append(platform::ExtensionWithDot(sourcePath_));
}

// Moves the unconverted download to wanted, or beside it under a free name: an earlier file of
// the user's with that name is never replaced. A failed move leaves the source where it is.
std::string CConvertService::MoveSourceBeside(const std::string& wanted) {
    if (sourcePath_.empty()) {
        return {};  // a followed download that never finished: nothing to keep
    }
    const std::string target = MakeUniqueName(wanted);
    return MoveFileTo(sourcePath_, target) ? target : std::string();
}

}  // namespace lumio
