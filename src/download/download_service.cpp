#include "download/download_service.h"

#include <algorithm>
#include <cstdlib>
#include <new>
#include <string_view>

#include "core/files/file_naming.h"
#include "core/files/file_ops.h"
#include "download/control_record.h"
#include "download/download_request.h"
#include "download/downloading_job.h"
#include "net/http_address.h"
#include "net/http_response_header.h"
#include "net/tls_session.h"
#include "peek/dailymotion_peeker.h"
#include "peek/html_peeker.h"
#include "peek/metacafe_peeker.h"
#include "peek/site_address.h"
#include "peek/stream_info.h"
#include "peek/text_search.h"
#include "peek/video_file_name.h"
#include "peek/youtube_peeker.h"
#include "platform/path_parts.h"
#include "platform/trace.h"

namespace lumio {
namespace {

// "key/file name" split at the last '/'.
void SplitPeekName(const std::string& name, std::string& key, std::string& fileName) {
    const std::size_t start = platform::FileNameStart(name);
    key = start == 0 ? std::string() : name.substr(0, start - 1);
    fileName = name.substr(start);
}

int DailyMotionQualityClass(int tag) {
    switch (tag) {
        case 22:
            return 3;
        case 35:
            return 2;
        default:
            return 1;
    }
}

// Splits "address;tag"; false when the key has no ';'.
bool SplitMediaKey(const std::string& key, std::string& address, int& tag) {
    const auto semicolon = key.find(';');
    if (semicolon == std::string::npos) {
        return false;
    }
    address = key.substr(0, semicolon);
    tag = std::atoi(key.c_str() + semicolon + 1);
    return true;
}

// "[720P]" -> "720p".
std::string ResolutionOfLabel(std::string_view label) {
    if (label.starts_with('[')) {
        label.remove_prefix(1);
    }
    if (label.ends_with(']')) {
        label.remove_suffix(1);
    }
    return peek::AsciiLower(label);
}

// "video/mp4; codecs=..." -> "mp4".
std::string ContainerOfType(const std::string& type) {
    const std::size_t slash = type.find('/');
    if (slash == std::string::npos) {
        return {};
    }
    const std::size_t end = type.find_first_of("; ", slash + 1);
    return type.substr(slash + 1, end == std::string::npos ? end : end - slash - 1);
}

StreamSummary SummaryOfTag(int tag, std::string container = {}) {
    const FormatTagInfo info = LookupFormatTag(tag);
    if (container.empty()) {
        container = std::string(info.extension).substr(1);
    }
    return {.formatTag = tag, .container = container, .resolution = ResolutionOfLabel(info.label)};
}

// The size a stream's address tells ("clen=" in its query, as the site writes it); -1 without.
int64_t SizeOfStreamAddress(const std::string& url) {
    const std::size_t query = url.find('?');
    for (std::size_t at = url.find("clen=", query);
         query != std::string::npos && at != std::string::npos; at = url.find("clen=", at + 1)) {
        if (url[at - 1] != '?' && url[at - 1] != '&') {
            continue;
        }
        const std::size_t end = url.find('&', at);
        const auto size = ParseContentLength(
            std::string_view(url).substr(at + 5, end == std::string::npos ? end : end - at - 5));
        return size ? int64_t(*size) : -1;
    }
    return -1;
}

// Every stream of the page, the chosen one first.
std::vector<StreamSummary> SummariesOf(const StreamList& streams, int chosenTag) {
    std::vector<StreamSummary> summaries;
    for (const StreamInfo& stream : streams) {
        const int tag = std::atoi(stream.itag.c_str());
        StreamSummary summary = SummaryOfTag(tag, ContainerOfType(stream.type));
        summary.size = SizeOfStreamAddress(stream.url);
        if (tag == chosenTag && (summaries.empty() || summaries.front().formatTag != chosenTag)) {
            summaries.insert(summaries.begin(), std::move(summary));
        } else {
            summaries.push_back(std::move(summary));
        }
    }
    return summaries;
}

void TraceOutputPath(const std::string& path) {
    platform::TraceRaw("CDownloadService::outputPath-" + path + "\r\n");
}

}  // namespace

CDownloadService::CDownloadService(DownloadEvents& events) : events_(events) {
    Reset();
}

CDownloadService::~CDownloadService() {
    if (workerId_ != 0) {
        Shutdown();
    }
}

void CDownloadService::Reset() {
    cancelRequested_ = 0;
    pauseRequested_ = 0;
    shuttingDown_ = 0;
    std::lock_guard<std::recursive_mutex> lock(section_);
    job_.reset();
    pending_.reset();
    jobRunning_ = false;
    addressSlots_ = {};
}

bool CDownloadService::Start() {
    workerId_ = ThreadLib::CreateThread(&CDownloadService::WorkerEntry, this);
    if (workerId_ == 0) {
        return false;
    }
    ThreadLib::SetThreadName(workerId_, "DownloadServiceWorker");
    ThreadLib::StartThread(workerId_);
    readyGate_.Release();
    return true;
}

bool CDownloadService::SubmitRequest(std::unique_ptr<DownloadRequest> request) {
    readyGate_.Wait();
    if (IsShuttingDown()) {
        // Nothing runs any more: the gate stays open for whoever else still waits at it.
        readyGate_.Release();
        return false;
    }
    bool accepted = false;
    {
        std::lock_guard<std::recursive_mutex> lock(section_);
        job_.reset();
        pending_ = std::move(request);
        accepted = pending_ != nullptr;
        addressSlots_ = {};
        cancelRequested_ = 0;
        pauseRequested_ = 0;
    }
    wake_.Release();
    return accepted;
}

bool CDownloadService::Cancel() {
    pauseRequested_ = 0;
    cancelRequested_ = 1;
    return EndRunningRequest();
}

bool CDownloadService::Pause() {
    pauseRequested_ = 1;
    cancelRequested_ = 1;
    return EndRunningRequest();
}

bool CDownloadService::EndRunningRequest() {
    CancelAnalysis();
    std::unique_lock<std::recursive_mutex> lock(section_);
    if (jobRunning_ && job_) {
        const bool result = job_->Stop();
        lock.unlock();
        // Returns once the job has handed itself back (OnJobFinished releases the gate).
        readyGate_.Wait();
        readyGate_.Release();
        return result;
    }
    if (pending_) {
        DisposeOfStopped(*pending_, false);
    }
    job_.reset();
    pending_.reset();
    lock.unlock();
    readyGate_.Release();
    return true;
}

void CDownloadService::DisposeOfStopped(const DownloadRequest& request, bool jobRan) const {
    if (request.resumable) {
        // Kept for the next run, unless the user stopped the download for good.
        if (IsPauseRequested() || IsShuttingDown()) {
            return;
        }
        if (!request.partialPath.empty()) {
            RemoveControlRecord(ControlRecordPath(request.partialPath));
            if (FileExists(request.partialPath)) {
                WipeAndDeleteFile(request.partialPath);
            }
        }
        return;
    }
    // What a stopped download leaves in the temporary folder is of no use to anyone. Only its
    // own file goes: the output name is merely wanted, and whatever stands there (another
    // run's download, a link to a file elsewhere) belongs to others.
    if (jobRan && request.partialCreated && FileExists(request.partialPath)) {
        WipeAndDeleteFile(request.partialPath);
    }
}

void CDownloadService::Shutdown() {
    shuttingDown_ = 1;
    CancelAnalysis();
    {
        std::unique_lock<std::recursive_mutex> lock(section_);
        if (jobRunning_ && job_) {
            job_->Stop();
            lock.unlock();
            jobEnded_.Wait(jobEndWaitMs);
            // The job's thread is still in OnJobFinished until it leaves the lock.
            lock.lock();
        } else {
            job_.reset();
            pending_.reset();
        }
    }
    if (workerId_ != 0) {
        wake_.Release();
        if (!workerEnded_.Wait(workerEndWaitMs)) {
            ThreadLib::TerminateThread(workerId_);
        }
        workerId_ = 0;
    }
    // A request still waiting to be handed over must not wait for ever.
    readyGate_.Release();
}

bool CDownloadService::OnJobFinished(CDownloadingJob* job) {
    {
        std::lock_guard<std::recursive_mutex> lock(section_);
        if (job == nullptr || job != job_.get()) {
            return false;
        }
        if (IsCancelRequested() || IsShuttingDown()) {
            DisposeOfStopped(job_->Request(), true);
        }
        job_.reset();
        jobRunning_ = false;
        // Still under the lock: once jobRunning_ reads false, Shutdown may go on and the
        // service be destroyed, so nothing of it may be touched after the lock is left.
        readyGate_.Release();
        if (IsShuttingDown()) {
            jobEnded_.Release();
        }
    }
    return true;
}

int CDownloadService::WorkerEntry(void* self) {
    static_cast<CDownloadService*>(self)->WorkerLoop();
    return 0;
}

void CDownloadService::WorkerLoop() {
    while (!IsShuttingDown()) {
        wake_.Wait();
        if (IsShuttingDown()) {
            break;
        }
        int result = IsDownloadQualityAvailable();
        if (result == 0) {
            std::lock_guard<std::recursive_mutex> lock(section_);
            if (pending_ && !StopAnalysisSteps()) {
                job_.reset(new (std::nothrow) CDownloadingJob(std::move(pending_), &events_, this));
            }
            if (job_) {
                jobRunning_ = true;
                job_->Start();  // reports its own failures and hands itself back
                continue;
            }
            result = -1;
        }
        ReportAnalysisFailure(result);
        readyGate_.Release();
    }
    workerEnded_.Release();
}

void CDownloadService::ReportAnalysisFailure(int result) {
    // A stopped analysis is no failure: the STOP reports it.
    if (StopAnalysisSteps()) {
        return;
    }
    events_.OnDownloadFailed(DownloadErrorOfAnalysis(result));
}

int CDownloadService::IsDownloadQualityAvailable() {
    platform::Trace("CDownloadService", "IsDownloadQualityAvailable", 0);
    std::lock_guard<std::recursive_mutex> lock(section_);
    if (!pending_) {
        return -1;
    }
    // The page and its media share one TLS context: the trust store is read once, and a media
    // server that also served the page resumes that session.
    if (!pending_->tls && AddressScheme(pending_->url) == "https") {
        pending_->tls = TlsContext::Create();
    }
    switch (ClassifyAddress(pending_->url)) {
        case PeekSite::YouTube:
            return AnalyseYouTube(*pending_);
        case PeekSite::MetaCafe:
            return AnalyseMetaCafe(*pending_);
        case PeekSite::DailyMotion:
            return AnalyseDailyMotion(*pending_);
        case PeekSite::None:
            break;
    }
    // A media address: downloaded as it stands when its first response says it is a file.
    pending_->mediaOnly = true;
    return pending_->streamsOnly ? kAnalysisStreamsListed : 0;
}

// Only this service's own analysis: other tasks' services analyse their pages beside it.
void CDownloadService::CancelAnalysis() {
    std::lock_guard<std::mutex> lock(peekerMutex_);
    if (activePeeker_ != nullptr) {
        activePeeker_->Cancel();
    }
}

int CDownloadService::Peek(CHTMLPeeker& peeker, const DownloadRequest& request, std::string& key,
                           std::string& fileName) {
    std::string name;
    peeker.proxy = request.proxy;
    peeker.tls = request.tls;
    {
        std::lock_guard<std::mutex> lock(peekerMutex_);
        if (StopAnalysisSteps()) {
            return kPeekFailed;
        }
        activePeeker_ = &peeker;
    }
    const int peek = peeker.PeekHTMLFile(request.url, name);
    {
        std::lock_guard<std::mutex> lock(peekerMutex_);
        activePeeker_ = nullptr;
    }
    if (peek == kPeekFailed || peek == kPeekProxyFailed || peek == kPeekFormatUnavailable ||
        peek == kPeekCertificateFailed || peek == kPeekSecureConnectionFailed ||
        peek == kPeekPageNotFound) {
        return peek;
    }
    if (StopAnalysisSteps()) {
        return kPeekFailed;  // nothing of a stopped analysis reaches the request or the owner
    }
    SplitPeekName(name, key, fileName);
    return 0;
}

void CDownloadService::SetOutputName(DownloadRequest& request, const std::string& fileName) {
    request.outputPath = JoinPath(request.tempFolder, fileName);
    TraceOutputPath(request.outputPath);
}

int CDownloadService::AnalyseYouTube(DownloadRequest& request) {
    CYouTubeHTMLPeeker peeker(request.outputFormat);
    std::string key, fileName;
    int tag = 0;
    const int peek = Peek(peeker, request, key, fileName);
    // A stream picked by its tag needs none of the output format's container.
    const bool picked = request.streamTag != 0 && !StopAnalysisSteps();
    if (peek != 0 && !(picked && peek == kPeekFormatUnavailable)) {
        return peek;
    }
    if (picked) {
        const auto stream = std::find_if(
            peeker.streams.begin(), peeker.streams.end(),
            [&](const StreamInfo& s) { return std::atoi(s.itag.c_str()) == request.streamTag; });
        if (stream == peeker.streams.end() || peeker.title.empty()) {
            return kAnalysisStreamNotOffered;
        }
        key = stream->url + ";" + stream->itag;
        fileName = BuildVideoFileName(peeker.title, request.streamTag);
    }
    if (!SplitMediaKey(key, request.url, tag)) {
        return kPeekFailed;
    }
    fileName.erase(0, std::min(fileName.find_first_not_of("YouTube-"), fileName.size()));
    fileName.erase(0, std::min(fileName.find_first_not_of('_'), fileName.size()));
    SetOutputName(request, fileName);
    ReportAnalysed("YouTube", fileName, QualityRowOfLevel(LookupFormatTag(tag).qualityLevel), false,
                   SummariesOf(peeker.streams, tag));
    return request.streamsOnly ? kAnalysisStreamsListed : 0;
}

int CDownloadService::AnalyseMetaCafe(DownloadRequest& request) {
    CMetaCafeHTMLPeeker peeker;
    std::string key, fileName;
    int qualityClass = 0;
    if (const int peek = Peek(peeker, request, key, fileName); peek != 0) {
        return peek;
    }
    if (const int picked = PickMetaCafeAddress(key, addressSlots_, request.url, qualityClass);
        picked != 0) {
        return picked;
    }
    SetOutputName(request, fileName);
    ReportAnalysed("MetaCafe", fileName, qualityClass, true, {});
    return request.streamsOnly ? kAnalysisStreamsListed : 0;
}

int CDownloadService::AnalyseDailyMotion(DownloadRequest& request) {
    CDailyMotionHTMLPeeker peeker;
    std::string key, fileName;
    int tag = 0;
    if (const int peek = Peek(peeker, request, key, fileName); peek != 0) {
        return peek;
    }
    if (!SplitMediaKey(key, request.url, tag)) {
        return kPeekFailed;
    }
    SetOutputName(request, fileName);
    ReportAnalysed("DailyMotion", fileName, DailyMotionQualityClass(tag), true,
                   {SummaryOfTag(tag)});
    return request.streamsOnly ? kAnalysisStreamsListed : 0;
}

void CDownloadService::ReportAnalysed(const char* site, const std::string& title, int qualityRow,
                                      bool namesQuality, std::vector<StreamSummary> streams) {
    events_.OnAnalysed({.site = site,
                        .title = title,
                        .qualityRow = qualityRow >= 0 && qualityRow <= 4 ? qualityRow : -1,
                        .namesQuality = namesQuality,
                        .streams = std::move(streams)});
}

int QualityRowOfLevel(int level) {
    constexpr int kRowByLevel[] = {0, 1, 1, 1, 2, 2, 3, 3, 4};
    return level >= 0 && level <= 8 ? kRowByLevel[level] : -1;
}

DownloadError DownloadErrorOfAnalysis(int analysisResult) {
    switch (analysisResult) {
        case kPeekFormatUnavailable:
            return kDownloadErrorNoWantedFormat;
        case kAnalysisNoMediaAddress:
        case kAnalysisStreamNotOffered:
            return kDownloadErrorNoMediaAddress;
        case kAnalysisStreamsListed:
            return kDownloadErrorStreamsListed;
        case kPeekProxyFailed:
            return kDownloadErrorProxyConnect;
        case kPeekCertificateFailed:
            return kDownloadErrorCertificate;
        case kPeekSecureConnectionFailed:
            return kDownloadErrorSecureSetup;
        case kPeekPageNotFound:
            return kDownloadErrorPageNotFound;
        default:
            return kDownloadErrorConnectionSetup;
    }
}

int PickMetaCafeAddress(const std::string& key, std::array<std::string, 5>& slots, std::string& url,
                        int& qualityClass) {
    // Each address before a ',' takes the next slot and the text after the last ',' the slot
    // after them; a key of more parts than slots keeps its first five addresses.
    std::size_t used = 0;
    for (std::size_t start = 0;;) {
        const auto comma = key.find(',', start);
        if (used < slots.size()) {
            slots[used++] = key.substr(start, comma == std::string::npos ? comma : comma - start);
        }
        if (comma == std::string::npos) {
            break;
        }
        start = comma + 1;
    }
    if (!slots[used - 1].empty()) {
        url = slots[used - 1];
        qualityClass = 3;
        platform::TraceRaw("CDownloadService::MetaCafe-720p address found\r\n");
    } else if (used >= 2 && !slots[used - 2].empty()) {
        url = slots[used - 2];
        qualityClass = 1;
        platform::TraceRaw("CDownloadService::MetaCafe-360p address found\r\n");
    } else {
        return kAnalysisNoMediaAddress;
    }
    return 0;
}

}  // namespace lumio
