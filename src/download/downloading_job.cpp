#include "download/downloading_job.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "core/files/file_naming.h"
#include "core/files/file_ops.h"
#include "core/settings/proxy_config.h"
#include "core/threads/semaphore_lock.h"
#include "download/control_record.h"
#include "download/download_error.h"
#include "download/download_service_hook.h"
#include "download/free_space.h"
#include "download/net_task.h"
#include "net/http_address.h"
#include "net/tls_session.h"
#include "platform/trace.h"

namespace lumio {

namespace {

constexpr char kClass[] = "CDownloadingJob";
constexpr char kThreadName[] = "CDownloadingJobNetTaskThread";
constexpr uint32_t kIdlePollMs = 500;

int64_t FileSizeOf(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) ? int64_t(info.st_size) : -1;
}

}  // namespace

CDownloadingJob::CDownloadingJob(std::unique_ptr<DownloadRequest> request, DownloadEvents* events,
                                 CDownloadServiceHook* service)
    : lock_(0, 1),
      request_(std::move(request)),
      limiter_(request_->rateLimiter),
      events_(events),
      service_(service) {
    lock_.Release();
    contentLength_ = request_->contentLength;
}

CDownloadingJob::~CDownloadingJob() {
    timer_.Kill();
    checkpoint_.reset();
    partial_.Close();
}

bool CDownloadingJob::Start() {
    {
        SemaphoreLock guard(lock_);
        elapsed_ = 0;
        if (finished_) {
            return false;
        }
        if (CreateConnection(true)) {
            timer_.Kill();
            timer_.Start(kTickIntervalMs, [this] { OnTick(); });
            return true;
        }
        finished_ = 1;
    }
    // Nothing else would ever end this job: report it and hand it back now.
    if (events_ != nullptr) {
        events_->OnDownloadFailed(kDownloadErrorConnectionSetup);
    }
    if (service_ != nullptr) {
        service_->OnJobFinished(this);
    }
    return false;
}

bool CDownloadingJob::Stop() {
    SemaphoreLock guard(lock_);
    if (stopped_ || finished_) {
        return true;
    }
    stopped_ = 1;
    if (!allocator_.IsComplete()) {
        InterruptAllLocked();
    }
    return true;
}

void CDownloadingJob::FailAllConnections() {
    writeFailed_ = true;
    SemaphoreLock guard(lock_);
    InterruptAllLocked();
}

void CDownloadingJob::InterruptAllLocked() {
    for (auto& [id, task] : connections_) {
        SemaphoreLock taskGuard(task->lock);
        task->stop = 1;
        task->wake.Release();
        if (task->protocol) {
            task->protocol->Cancel();
        }
    }
}

bool CDownloadingJob::SetConnectionCount(int count) {
    SemaphoreLock guard(lock_);
    if (finished_ || stopped_) {
        return false;
    }
    if (count == request_->maxConnections) {
        return true;
    }
    if (request_->notChunked && count > request_->maxConnections) {
        request_->maxConnections = count;
        const bool anyNew =
            std::any_of(connections_.begin(), connections_.end(),
                        [](const auto& entry) { return entry.second->state == kTaskNew; });
        if (!anyNew) {
            CreateConnection(false);
        }
        return true;
    }
    request_->maxConnections = count;
    int live = LiveConnectionsLocked();
    // The surplus goes in this order: not yet connected, then reconnecting, then active.
    for (int state : {kTaskNew, kTaskReconnecting, kTaskActive}) {
        std::vector<uint32_t> ids;
        for (const auto& [id, task] : connections_) {
            if (task->state == state) {
                ids.push_back(id);
            }
        }
        for (uint32_t id : ids) {
            if (live <= count) {
                return true;
            }
            StopThreadLocked(id);
            --live;
        }
    }
    return true;
}

bool CDownloadingJob::StopThread(uint32_t threadId) {
    SemaphoreLock guard(lock_);
    return StopThreadLocked(threadId);
}

bool CDownloadingJob::StopThreadLocked(uint32_t threadId) {
    auto found = connections_.find(threadId);
    if (found == connections_.end()) {
        platform::Trace(kClass, "StopThread", 1);
        return false;
    }
    NetTask& task = *found->second;
    task.SetState(kTaskStopping);
    SemaphoreLock taskGuard(task.lock);
    task.stop = 1;
    task.wake.Release();
    if (task.protocol) {
        task.protocol->Cancel();
    }
    return true;
}

bool CDownloadingJob::MarkActive(uint32_t threadId) {
    SemaphoreLock guard(lock_);
    if (finished_ || stopped_) {
        return false;
    }
    auto found = connections_.find(threadId);
    if (found == connections_.end() || !found->second->SetState(kTaskActive)) {
        return false;
    }
    if (request_->notChunked && LiveConnectionsLocked() < request_->maxConnections) {
        CreateConnection(false);
    }
    return true;
}

void CDownloadingJob::WakeIdleConnections() {
    // Connections without work poll for it; once the map is complete they can end at once.
    SemaphoreLock guard(lock_);
    for (auto& [id, task] : connections_) {
        task->wake.Release();
    }
}

int CDownloadingJob::LiveConnectionCount() {
    SemaphoreLock guard(lock_);
    return LiveConnectionsLocked();
}

int CDownloadingJob::LiveConnectionsLocked() const {
    return int(std::count_if(connections_.begin(), connections_.end(), [](const auto& entry) {
        return entry.second->state != kTaskStopping;
    }));
}

bool CDownloadingJob::CreateConnection(bool first) {
    // Once a connection ran out of attempts a fresh one would only start the count again.
    if (!first && failureCode_ >= 0) {
        return false;
    }
    auto task = std::make_unique<NetTask>(this, first);
    const uint32_t id =
        ThreadLib::CreateThread(&CDownloadingJob::NetTaskThreadFunc, task.get(), kThreadStackKiB);
    if (id == 0) {
        return false;
    }
    task->threadId = id;
    ThreadLib::SetThreadName(id, kThreadName);
    NetTask* raw = task.release();
    connections_[id] = raw;
    if (!ThreadLib::StartThread(id)) {
        // Let the thread go without running its code, so the record is still ours.
        ThreadLib::TerminateThread(id);
        connections_.erase(id);
        delete raw;
        return false;
    }
    peakLive_ = std::max(peakLive_.load(), LiveConnectionsLocked());
    return true;
}

void CDownloadingJob::OnTick() {
    if (stopped_ || finished_) {
        return;
    }
    ++elapsed_;
    speedHistory_[2] = speedHistory_[1];
    speedHistory_[1] = speedHistory_[0];
    speedHistory_[0] = partial_.TakeRecentlyWritten();
    averageSpeed_ = (speedHistory_[0] + speedHistory_[1] + speedHistory_[2]) / 3;
    const uint64_t downloaded = partial_.Written();
    // The pace is this run's: bytes kept from earlier runs took no time now.
    const uint64_t fetched = downloaded - std::min(downloaded, keptBytes_.load());
    const uint64_t total = total_;
    if (total == 0) {
        remaining_ = 0;
    } else if (averageSpeed_ != 0 && fetched != 0) {
        remaining_ = downloaded >= total
                         ? 0
                         : uint64_t(double(total - downloaded) * elapsed_ / double(fetched));
    }
    DownloadProgress progress;
    progress.contentLength = contentLength_;
    progress.downloaded = downloaded;
    progress.averageSpeed = averageSpeed_;
    progress.elapsedSeconds = elapsed_;
    progress.remainingSeconds = remaining_;
    progress.retries = retryCount_;
    progress.retryLimit = request_->retryForever ? 0 : uint32_t(std::max(request_->maxRetries, 0));
    progress.connections = uint32_t(LiveConnectionCount());
    if (events_ != nullptr) {
        events_->OnDownloadProgress(progress);
    }
}

int CDownloadingJob::NetTaskThreadFunc(void* parameter) {
    std::unique_ptr<NetTask> task(static_cast<NetTask*>(parameter));
    CDownloadingJob* job = task->job;
    job->RunConnection(*task);
    job->EndConnection(std::move(task));
    return 0;
}

int CDownloadingJob::SchemeCode() {
    SemaphoreLock guard(lock_);
    if (scheme_ == 3) {
        const std::string scheme = AddressScheme(request_->url);
        scheme_ = scheme == "http" || scheme == "https" ? 0
                  : scheme == "ftp"                     ? 1
                  : scheme == "mms"                     ? 2
                                                        : 4;
    }
    return scheme_;
}

bool CDownloadingJob::CanFetch() {
    if (SchemeCode() != 0) {
        return false;
    }
    std::string url;
    {
        SemaphoreLock guard(lock_);
        url = request_->url;
    }
    HttpAddress split;
    return SplitHttpAddress(url, split);
}

std::shared_ptr<const TlsContext> CDownloadingJob::SharedTls(const std::string& url) {
    if (AddressScheme(url) != "https") {
        return nullptr;
    }
    {
        SemaphoreLock guard(lock_);
        if (!tls_) {
            tls_ = request_->tls;  // the page analysis's, when it made one
        }
        if (tls_) {
            return tls_;
        }
    }
    auto made = TlsContext::Create();  // reads the trust store: not under the lock
    SemaphoreLock guard(lock_);
    if (!tls_) {
        tls_ = std::move(made);
    }
    return tls_;
}

void CDownloadingJob::InstallProtocol(NetTask& task) {
    auto fresh = std::make_unique<CHTTP>();
    std::unique_ptr<CHTTP> old;
    {
        SemaphoreLock guard(task.lock);
        old = std::move(task.protocol);
        task.protocol = std::move(fresh);
    }
    if (old) {
        old->Cancel();
    }
}

void CDownloadingJob::CancelProtocol(NetTask& task) {
    SemaphoreLock guard(task.lock);
    if (task.protocol) {
        task.protocol->Cancel();
    }
}

uint64_t CDownloadingJob::ResumeOffset(int block, const BlockEntry& entry) const {
    return uint64_t(entry.cellsWritten) * allocator_.CellSize() +
           uint64_t(block) * allocator_.BlockSize() + request_->baseOffset;
}

void CDownloadingJob::RunConnection(NetTask& task) {
    const ProxyConfig proxy = request_->proxy ? *request_->proxy : GetProxyConfig();
    if (proxy.Enabled()) {
        task.proxy = proxy;
    }
    if (!CanFetch()) {
        // Nothing would ever report such an address: the first connection fails it now.
        if (task.firstConnection) {
            task.firstRequestFailed = true;
            task.Fail(kDownloadErrorConnectionSetup);
        }
        return;
    }
    InstallProtocol(task);
    if (task.firstConnection) {
        RunFirstConnection(task);
        return;
    }
    BlockEntry* entry = nullptr;
    const int block = allocator_.GetNextBlock(-1, -1, &entry);
    BlockLoop(task, block, entry);
}

void CDownloadingJob::RunFirstConnection(NetTask& task) {
    if (!OpenFirstResponse(task)) {
        task.firstRequestFailed = true;
        return;
    }
    if (request_->rangesAccepted == 0) {
        SetConnectionCount(1);
    }
    if (request_->notChunked == 0) {
        if (MarkActive(task.threadId)) {
            ReadChunkedBody(task);
        }
        return;
    }
    // The first response is of use to the block loop only where the first block handed out
    // starts (byte 0, or the first byte a continued download lacks).
    task.firstResponsePending = true;
    // The block the response runs into is taken before MarkActive adds a connection that could
    // take it first and fetch its bytes again.
    BlockEntry* entry = nullptr;
    const int block = allocator_.GetNextBlock(-1, -1, &entry);
    if (!MarkActive(task.threadId)) {
        if (block >= 0) {
            allocator_.UnassignBlock(block);
        }
        return;
    }
    task.countsActive = true;
    BlockLoop(task, block, entry);
}

void CDownloadingJob::BlockLoop(NetTask& task, int block, BlockEntry* entry) {
    FetchBlocks(task, block, entry);
    // Blocks handed back as done may still wait in the pipe: they are written before the
    // connection ends, as before it leaves its response.
    FlushBatch(task);
}

void CDownloadingJob::FetchBlocks(NetTask& task, int block, BlockEntry* entry) {
    int next = -1;
    for (;;) {
        if (block < 0) {
            if (!FlushBatch(task) || task.Stopped()) {
                return;
            }
            if (allocator_.IsComplete()) {
                WakeIdleConnections();
                return;
            }
            CancelProtocol(task);
            task.firstResponsePending = false;
            task.Pause(kIdlePollMs);
            if (task.Stopped()) {
                return;
            }
            next = -1;
            block = allocator_.GetNextBlock(-1, -1, &entry);
            continue;
        }
        const uint32_t cellsBefore = entry->cellsWritten;
        bool received = false;
        if (block != next) {
            const uint64_t offset = ResumeOffset(block, *entry);
            const bool continueFirst = task.firstResponsePending && offset == task.responseAt;
            if (!continueFirst && (!FlushBatch(task) || !Util_Reconnect(task, offset))) {
                allocator_.UnassignBlock(block);
                return;
            }
            task.firstResponsePending = false;
            received = ReceiveBlock(task, block, *entry);
        } else {
            // The open response stands at the start of this block (or where the reconnect put
            // it); a block given back by another connection may already hold written cells,
            // which the response must pass over before its bytes fit.
            const uint64_t resume = ResumeOffset(block, *entry);
            received = task.responseAt <= resume && resume < task.responseEnd &&
                       Discard(task, resume - task.responseAt) && ReceiveBlock(task, block, *entry);
        }
        if (received) {
            task.fruitlessAttempts = 0;
            next = block + 1;
            task.responseAt = allocator_.BlockOffset(block) + entry->size;
            block = allocator_.GetNextBlock(block, block + 1, &entry);
            continue;
        }
        if (task.Stopped() || !RetryAfterFailure(task, entry->cellsWritten != cellsBefore)) {
            allocator_.UnassignBlock(block);
            return;
        }
        if (Util_Reconnect(task, ResumeOffset(block, *entry))) {
            next = block;
        } else if (task.gaveUp) {
            allocator_.UnassignBlock(block);
            return;
        } else {
            platform::TraceRaw("NetTaskThreadFunc-1\r\n");
            next = -1;
        }
    }
}

bool CDownloadingJob::RetryAfterFailure(NetTask& task, bool progress, DownloadError giveUpCode) {
    if (!CountFailedAttempt(task, progress, giveUpCode)) {
        return false;
    }
    task.Pause(uint32_t(std::max(request_->retryWaitMs, 0)));
    return !task.Stopped();
}

bool CDownloadingJob::CountFailedAttempt(NetTask& task, bool progress, DownloadError giveUpCode) {
    // An attempt that brought new bytes shows the server can still deliver: the count starts
    // again. Attempts without any would otherwise fetch the same bytes for ever.
    if (progress) {
        task.fruitlessAttempts = 0;
        return true;
    }
    const DownloadRequest& request = *request_;
    if (request.retryForever || ++task.fruitlessAttempts <= std::max(request.maxRetries, 0)) {
        return true;
    }
    task.gaveUp = true;
    task.Fail(giveUpCode);
    return false;
}

bool CDownloadingJob::OpenFirstResponse(NetTask& task) {
    DownloadRequest request;
    {
        SemaphoreLock guard(lock_);
        request = *request_;
    }
    std::optional<ResumeAsk> resume;
    if (request.resumable) {
        LoadResumePlan();
        if (resumePlan_) {
            resume = ResumeAsk{resumePlan_->offset, resumePlan_->record.IfRangeValidator()};
        }
    }
    FirstResponseNegotiation negotiation(request, retryCount_, SharedTls(request.url), resume);
    const bool usable = negotiation.Run(task);
    TakeFirstResponse(negotiation.Outcome(), usable);
    if (!usable) {
        if (const auto failure = negotiation.Failure()) {
            task.Fail(*failure);
        }
        return false;
    }
    DecideResume(negotiation.Outcome());
    return PrepareFile(negotiation.Outcome()) || task.Fail(kDownloadErrorFileWrite);
}

void CDownloadingJob::LoadResumePlan() {
    const std::string& partialPath = request_->partialPath;
    if (partialPath.empty()) {
        return;
    }
    const std::string recordPath = ControlRecordPath(partialPath);
    recordFound_ = FileExists(recordPath);
    if (!recordFound_ || request_->baseOffset != 0) {
        return;
    }
    if (auto record = ReadControlRecord(recordPath)) {
        resumePlan_ = PlanResume(std::move(*record), allocator_.BlockSize(), allocator_.CellSize(),
                                 FileSizeOf(partialPath));
    }
}

void CDownloadingJob::DecideResume(const FirstResponse& first) {
    // Only the recorded file itself continues: the server must have sent the asked range of a
    // file of the recorded length whose validators still match.
    const bool continued = resumePlan_ && first.partialContent && !first.chunked &&
                           first.rangesAccepted &&
                           first.length == int64_t(resumePlan_->record.totalLength) &&
                           SameFile(resumePlan_->record, first.etag, first.lastModified);
    if (!continued) {
        resumePlan_.reset();
    }
    if (recordFound_ && events_ != nullptr) {
        events_->OnResumeOutcome({continued, continued ? resumePlan_->keptBytes : 0});
    }
}

bool CDownloadingJob::StartResumeRecord(const FirstResponse& first, bool ranged, uint64_t length) {
    const std::string path = ControlRecordPath(request_->partialPath);
    ControlRecord identity{first.url, first.etag, first.lastModified, length, allocator_.CellSize(),
                           {}};
    if (!ranged || length == 0 || request_->baseOffset != 0 ||
        identity.IfRangeValidator().empty()) {
        // Nothing could ever prove a later run's file the same: this one is not continued.
        RemoveControlRecord(path);
        return !FileExists(path);
    }
    std::string folder, name;
    SplitPath(path, folder, name);
    if (!folder.empty()) {
        CreateDirectoryTree(folder);
    }
    checkpoint_ = std::make_unique<ResumeCheckpoint>(path, std::move(identity),
                                                     [this] { return partial_.SyncData(); });
    if (resumePlan_) {
        const uint32_t cellsPerBlock = allocator_.BlockSize() / allocator_.CellSize();
        const auto& kept = resumePlan_->keptCells;
        for (size_t block = 0; block < kept.size(); ++block) {
            for (uint32_t cell = 0; cell < kept[block]; ++cell) {
                checkpoint_->Cells().MarkCell(uint64_t(block) * cellsPerBlock + cell);
            }
        }
        return true;
    }
    // A fresh start replaces the record of whatever the file held before, before a byte of
    // this version reaches it: no record may ever describe bytes of two versions.
    if (checkpoint_->Record()) {
        return true;
    }
    checkpoint_.reset();
    RemoveControlRecord(path);
    return !FileExists(path);
}

void CDownloadingJob::TakeFirstResponse(const FirstResponse& first, bool usable) {
    // SetConnectionCount and MarkActive read these from other threads.
    SemaphoreLock guard(lock_);
    request_->url = first.url;
    request_->outputPath = first.outputPath;
    if (!usable) {
        return;
    }
    request_->notChunked = first.chunked ? 0 : 1;
    request_->rangesAccepted = first.rangesAccepted ? 1 : 0;
    request_->contentLength = first.length;
    contentLength_ = first.length;
}

bool CDownloadingJob::PrepareFile(const FirstResponse& first) {
    DownloadRequest& request = *request_;
    if (request.partialPath.empty()) {
        request.partialCreated = PartialFile::Claim(request.outputPath, request.partialPath);
    }
    const bool ranged = request.notChunked != 0;
    const uint64_t length = uint64_t(std::max<int64_t>(request.contentLength, 0));
    const uint64_t kept = resumePlan_ ? resumePlan_->keptBytes : 0;
    // A length the disk cannot hold fails now rather than after hours of transfer; a map the
    // allocator refuses would leave every connection idle for ever.
    if (ranged && (length - kept > SpaceForFile(request.partialPath) ||
                   !(resumePlan_ ? allocator_.InitKept(request.baseOffset, length, request.mode,
                                                       resumePlan_->keptCells)
                                 : allocator_.Init(request.baseOffset, length, request.mode)))) {
        return false;
    }
    if (request.resumable && !StartResumeRecord(first, ranged, length)) {
        return false;
    }
    if (request.followable && ranged && request.rangesAccepted != 0 && length > 0) {
        StartFollowedCells(length);
    }
    if (request.resumable && !ranged && !resumePlan_) {
        std::remove(request.partialPath.c_str());  // a chunked body appends: from an empty file
    }
    // Without a file every byte would be thrown away and the download still end "complete".
    if (!(resumePlan_ ? partial_.OpenKept(request.partialPath, kept)
                      : partial_.Open(request.partialPath, request.contentLength, ranged))) {
        return false;
    }
    keptBytes_ = kept;
    if (ranged) {
        total_ = length;
    }
    if (checkpoint_) {
        partial_.ReportCellsTo(checkpoint_.get());
        checkpoint_->Start();
    }
    if (followed_) {
        partial_.ReportCellsTo(followed_.get());
        if (events_ != nullptr) {
            events_->OnDownloadFollowable({request.partialPath, request.outputPath, followed_});
        }
    }
    return true;
}

void CDownloadingJob::StartFollowedCells(uint64_t length) {
    followed_ = std::make_shared<FollowedCells>(length, allocator_.CellSize());
    if (resumePlan_) {
        const auto& kept = resumePlan_->keptCells;
        for (size_t block = 0; block < kept.size(); ++block) {
            followed_->Mark(allocator_.BlockOffset(int(block)) - request_->baseOffset,
                            uint64_t(kept[block]) * allocator_.CellSize());
        }
    }
    allocator_.InOrderWhile(&followed_->InOrder());
}

bool CDownloadingJob::Util_Reconnect(NetTask& task, uint64_t offset) {
    CancelProtocol(task);
    bool markedReconnecting = false;
    if (task.countsActive) {
        SemaphoreLock guard(lock_);
        if (finished_ || stopped_ || !task.SetState(kTaskReconnecting)) {
            if (!task.Stopped()) {
                platform::Trace(kClass, "Util_Reconnect", 1);
            }
            return false;
        }
        markedReconnecting = true;
    }
    const DownloadRequest& request = *request_;
    const auto tls = SharedTls(request.url);
    for (;;) {
        if (task.Stopped()) {
            return false;
        }
        const HttpReply reply = task.protocol->OpenRequest(
            HttpRequest{request.url,
                        task.proxy,
                        {offset, uint64_t(request.contentLength), request.user, request.password,
                         request.extraHeaders, request.cookie},
                        request.headerTimeout,
                        tls});
        if (SkipToOffset(task, reply, offset)) {
            break;
        }
        // A server that stops passing the certificate check is no server refusing us: the
        // download ends with the reason the first request would have given.
        const bool secure =
            reply.result == kHttpCertificateFailed || reply.result == kHttpSecureConnectionFailed;
        const DownloadError giveUpCode =
            secure ? DownloadErrorOf(reply.result) : kDownloadErrorHostRejected;
        if (task.Stopped() || !RetryAfterFailure(task, false, giveUpCode)) {
            return false;
        }
    }
    task.responseAt = offset;
    if (!task.countsActive) {
        MarkActive(task.threadId);
    }
    if (markedReconnecting) {
        SemaphoreLock guard(lock_);
        task.SetState(kTaskActive);
    }
    task.countsActive = true;
    return true;
}

bool CDownloadingJob::SkipToOffset(NetTask& task, const HttpReply& reply, uint64_t offset) {
    // Only a response whose body can be placed is used: it needs a length to tell where it
    // starts, and a body that starts before the offset is read up to it first.
    switch (reply.result) {
        case kHttpPlain:
        case kHttpSuccess:
            break;
        default:
            return false;
    }
    const uint64_t bodyLength = reply.contentLength;
    if (bodyLength == 0 || reply.chunked) {
        return false;
    }
    const uint64_t total = uint64_t(std::max<int64_t>(request_->contentLength, 0));
    // A reply with a usable range says where it starts; one whose range cannot be read runs to
    // the end of the file, so its length tells; one that ignored the range carries the whole
    // file from its first byte.
    uint64_t start = 0;
    uint64_t end = total;
    if (const auto& range = reply.contentRange) {
        start = range->first;
        end = start + std::min(bodyLength, range->last - range->first + 1);
    } else if (reply.rangesAccepted) {
        if (bodyLength > total) {
            return false;
        }
        start = total - bodyLength;
    } else if (bodyLength != total) {
        return false;
    }
    if (start > offset || end <= offset || end > total) {
        return false;
    }
    task.responseEnd = end;
    return Discard(task, offset - start);
}

void CDownloadingJob::EndConnection(std::unique_ptr<NetTask> task) {
    // Done with the network before the connection counts as ended: the job, and with it the
    // process, may end right after.
    std::unique_ptr<CHTTP> protocol;
    {
        SemaphoreLock guard(task->lock);
        protocol = std::move(task->protocol);
    }
    protocol.reset();
    ReleaseThreadTlsState();
    // The last connection to end reports for all: a failure of any of them must reach it.
    if (task->firstRequestFailed || task->errorFlag) {
        int none = -1;
        failureCode_.compare_exchange_strong(
            none, task->errorFlag ? task->errorCode : kDownloadErrorConnectionSetup);
    }
    bool last = false;
    {
        SemaphoreLock guard(lock_);
        const bool wasListed = connections_.erase(task->threadId) > 0;
        if (connections_.empty()) {
            last = wasListed && !finished_;
            finished_ = 1;
        }
    }
    task.reset();
    if (last) {
        EndOfJob();
    }
}

void CDownloadingJob::EndOfJob() {
    const bool complete = !writeFailed_ && (request_->notChunked == 0 ? chunkedBodyEnded_.load()
                                                                      : allocator_.IsComplete());
    if (checkpoint_) {
        // Every connection has ended: what they wrote is recorded for the next run.
        checkpoint_->Stop();
        if (!complete) {
            checkpoint_->Record();
        }
    }
    partial_.Close();
    timer_.Kill();
    if (complete) {
        std::string temporaryPath;
        const auto failure = partial_.Finish(request_->outputPath, temporaryPath);
        if (!failure && request_->resumable) {
            RemoveControlRecord(ControlRecordPath(request_->partialPath));
        }
        if (!failure) {
            if (events_ != nullptr) {
                events_->OnDownloadFinished(temporaryPath, request_->outputPath);
            }
        } else if (!stopped_ && events_ != nullptr) {
            events_->OnDownloadFailed(*failure);
        }
    } else if (writeFailed_ && !stopped_) {
        if (events_ != nullptr) {
            events_->OnDownloadFailed(kDownloadErrorFileWrite);
        }
    } else if (!stopped_ && failureCode_ >= 0) {
        if (events_ != nullptr) {
            events_->OnDownloadFailed(DownloadError(failureCode_.load()));
        }
    }
    if (service_ != nullptr) {
        service_->OnJobFinished(this);
    }
}

}  // namespace lumio
