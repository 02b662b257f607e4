#include "download/downloading_job.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <vector>

#include "core/file_naming.h"
#include "core/file_ops.h"
#include "core/proxy_config.h"
#include "download/download_service_hook.h"
#include "download/free_space.h"
#include "download/gzip_file.h"
#include "download/net_task.h"
#include "download/safe_file_name.h"
#include "download/semaphore_lock.h"
#include "net/http_address.h"
#include "peek/html_peeker.h"
#include "platform/trace.h"

namespace lumio {

namespace {

constexpr char kClass[] = "CDownloadingJob";
constexpr char kThreadName[] = "CDownloadingJobNetTaskThread";
constexpr uint32_t kIdlePollMs = 500;
// Cells taken from the socket and written to disk per call: one system call per cell would
// spend more time in the kernel than the copy itself.
constexpr uint32_t kCellsPerRead = 16;
// A chunk size beyond this is not a media server talking: the body is given up.
constexpr uint64_t kMaxChunkSize = 16u << 20;

std::string SchemeOf(const std::string& url) {
    std::string scheme = url.substr(0, url.find(':'));
    std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    return scheme;
}

// A plain analyser (no site parser: it always ends with -1) that STOP and program exit can
// reach through the registry of running analyses, like the site analysers.
class StoppablePagePeeker : public CHTMLPeeker {
public:
    StoppablePagePeeker() { Register(); }
    ~StoppablePagePeeker() override { Unregister(); }
};

bool Fail(NetTask& task, int code) {
    task.errorFlag = true;
    task.errorCode = code;
    return false;
}

}  // namespace

CDownloadingJob::CDownloadingJob(std::unique_ptr<DownloadRequest> request, WindowNotify* window,
                                 CDownloadServiceHook* service)
    : lock_(0, 1), request_(std::move(request)), window_(window), service_(service) {
    lock_.Release();
    contentLength_ = request_->contentLength;
}

CDownloadingJob::~CDownloadingJob() {
    timer_.Kill();
    std::unique_lock<std::shared_mutex> file(fileLock_);
    file_.Close();
}

bool CDownloadingJob::Start() {
    {
        SemaphoreLock guard(lock_);
        elapsed_ = 0;
        if (finished_)
            return false;
        if (CreateConnection(true)) {
            timer_.Kill();
            timer_.Start(kTickIntervalMs, [this] { OnTick(); });
            return true;
        }
        finished_ = 1;
    }
    // Nothing else would ever end this job: report it and hand it back now.
    if (window_ != nullptr)
        window_->OnDownloadFailed(kDownloadErrorConnectionSetup);
    if (service_ != nullptr)
        service_->OnJobFinished(this);
    return false;
}

bool CDownloadingJob::Stop() {
    SemaphoreLock guard(lock_);
    if (stopped_ || finished_)
        return true;
    stopped_ = 1;
    if (!allocator_.IsComplete())
        InterruptAllLocked();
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
        if (task->protocol)
            task->protocol->Cancel();
    }
}

bool CDownloadingJob::SetConnectionCount(int count) {
    SemaphoreLock guard(lock_);
    if (finished_ || stopped_)
        return false;
    if (count == request_->maxConnections)
        return true;
    if (request_->notChunked && count > request_->maxConnections) {
        request_->maxConnections = count;
        const bool anyNew =
            std::any_of(connections_.begin(), connections_.end(),
                        [](const auto& entry) { return entry.second->state == kTaskNew; });
        if (!anyNew)
            CreateConnection(false);
        return true;
    }
    request_->maxConnections = count;
    int live = LiveConnectionsLocked();
    // The surplus goes in this order: not yet connected, then reconnecting, then active.
    for (int state : {kTaskNew, kTaskReconnecting, kTaskActive}) {
        std::vector<uint32_t> ids;
        for (const auto& [id, task] : connections_)
            if (task->state == state)
                ids.push_back(id);
        for (uint32_t id : ids) {
            if (live <= count)
                return true;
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
    if (task.protocol)
        task.protocol->Cancel();
    return true;
}

bool CDownloadingJob::MarkActive(uint32_t threadId) {
    SemaphoreLock guard(lock_);
    if (finished_ || stopped_)
        return false;
    auto found = connections_.find(threadId);
    if (found == connections_.end() || !found->second->SetState(kTaskActive))
        return false;
    if (request_->notChunked && LiveConnectionsLocked() < request_->maxConnections)
        CreateConnection(false);
    return true;
}

void CDownloadingJob::WakeIdleConnections() {
    // Connections without work poll for it; once the map is complete they can end at once.
    SemaphoreLock guard(lock_);
    for (auto& [id, task] : connections_)
        task->wake.Release();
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
    if (!first && failureCode_ >= 0)
        return false;
    auto task = std::make_unique<NetTask>(this, first);
    const uint32_t id =
        ThreadLib::CreateThread(&CDownloadingJob::NetTaskThreadFunc, task.get(), kThreadStackKiB);
    if (id == 0)
        return false;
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
    if (stopped_ || finished_)
        return;
    ++elapsed_;
    speedHistory_[2] = speedHistory_[1];
    speedHistory_[1] = speedHistory_[0];
    speedHistory_[0] = bytesThisSecond_.exchange(0);
    averageSpeed_ = (speedHistory_[0] + speedHistory_[1] + speedHistory_[2]) / 3;
    const uint64_t downloaded = downloaded_;
    const uint64_t total = total_;
    if (total == 0)
        remaining_ = 0;
    else if (averageSpeed_ != 0 && downloaded != 0)
        remaining_ = downloaded >= total
                         ? 0
                         : uint64_t(double(total - downloaded) * elapsed_ / double(downloaded));
    DownloadProgress progress;
    progress.contentLength = contentLength_;
    progress.downloaded = downloaded;
    progress.averageSpeed = averageSpeed_;
    progress.elapsedSeconds = elapsed_;
    progress.remainingSeconds = remaining_;
    progress.retries = retryCount_;
    progress.retryLimit = request_->retryForever ? 0 : uint32_t(std::max(request_->maxRetries, 0));
    if (window_ != nullptr)
        window_->PostDownloadProgress(progress);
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
        const std::string scheme = SchemeOf(request_->url);
        scheme_ = scheme == "http" ? 0 : scheme == "ftp" ? 1 : scheme == "mms" ? 2 : 4;
    }
    return scheme_;
}

bool CDownloadingJob::CanFetch() {
    if (SchemeCode() != 0)
        return false;
    std::string url;
    {
        SemaphoreLock guard(lock_);
        url = request_->url;
    }
    HttpAddress split;
    return SplitHttpAddress(url, split);
}

void CDownloadingJob::InstallProtocol(NetTask& task) {
    auto fresh = std::make_unique<CHTTP>();
    std::unique_ptr<CHTTP> old;
    {
        SemaphoreLock guard(task.lock);
        old = std::move(task.protocol);
        task.protocol = std::move(fresh);
    }
    if (old)
        old->Cancel();
}

void CDownloadingJob::CancelProtocol(NetTask& task) {
    SemaphoreLock guard(task.lock);
    if (task.protocol)
        task.protocol->Cancel();
}

bool CDownloadingJob::IsStopped(NetTask& task) {
    return task.stop.load() != 0;
}

void CDownloadingJob::WaitOrStop(NetTask& task, uint32_t ms) {
    task.wake.Wait(ms);
}

uint64_t CDownloadingJob::ResumeOffset(int block, const BlockEntry& entry) const {
    return uint64_t(entry.cellsWritten) * allocator_.CellSize() +
           uint64_t(block) * allocator_.BlockSize() + request_->baseOffset;
}

void CDownloadingJob::RunConnection(NetTask& task) {
    const ProxyConfig proxy = GetProxyConfig();
    if (proxy.useProxy)
        task.proxy = proxy;
    if (!CanFetch()) {
        // Nothing would ever report such an address: the first connection fails it now.
        if (task.firstConnection) {
            task.firstRequestFailed = true;
            Fail(task, kDownloadErrorConnectionSetup);
        }
        return;
    }
    InstallProtocol(task);
    if (task.firstConnection) {
        if (!OpenFirstResponse(task)) {
            task.firstRequestFailed = true;
            return;
        }
        if (request_->rangesAccepted == 0)
            SetConnectionCount(1);
        // A first response that does not start at byte 0 is of no use to the block loop.
        task.firstResponsePending = task.responseAt == request_->baseOffset;
        if (!MarkActive(task.threadId))
            return;
        if (request_->notChunked == 0) {
            ReadChunkedBody(task);
            return;
        }
        task.countsActive = true;
    }
    BlockLoop(task);
}

void CDownloadingJob::BlockLoop(NetTask& task) {
    BlockEntry* entry = nullptr;
    int next = -1;
    int block = allocator_.GetNextBlock(-1, -1, &entry);
    for (;;) {
        if (block < 0) {
            if (IsStopped(task))
                return;
            if (allocator_.IsComplete()) {
                WakeIdleConnections();
                return;
            }
            CancelProtocol(task);
            task.firstResponsePending = false;
            WaitOrStop(task, kIdlePollMs);
            if (IsStopped(task))
                return;
            next = -1;
            block = allocator_.GetNextBlock(-1, -1, &entry);
            continue;
        }
        const uint32_t cellsBefore = entry->cellsWritten;
        bool received = false;
        if (block != next) {
            const uint64_t offset = ResumeOffset(block, *entry);
            const bool continueFirst = offset == request_->baseOffset && task.firstResponsePending;
            if (!continueFirst && !Util_Reconnect(task, offset)) {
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
        if (IsStopped(task) || !RetryAfterFailure(task, entry->cellsWritten != cellsBefore)) {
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

bool CDownloadingJob::RetryAfterFailure(NetTask& task, bool progress) {
    if (!CountFailedAttempt(task, progress))
        return false;
    WaitOrStop(task, uint32_t(std::max(request_->retryWaitMs, 0)));
    return !IsStopped(task);
}

bool CDownloadingJob::CountFailedAttempt(NetTask& task, bool progress) {
    // An attempt that brought new bytes shows the server can still deliver: the count starts
    // again. Attempts without any would otherwise fetch the same bytes for ever.
    if (progress) {
        task.fruitlessAttempts = 0;
        return true;
    }
    const DownloadRequest& request = *request_;
    if (request.retryForever || ++task.fruitlessAttempts <= std::max(request.maxRetries, 0))
        return true;
    task.gaveUp = true;
    Fail(task, kDownloadErrorHostRejected);
    return false;
}

bool CDownloadingJob::OpenFirstResponse(NetTask& task) {
    DownloadRequest& request = *request_;
    int redirects = 0;
    int64_t result = 0;
    for (;;) {
        int status = 1;
        int ranges = 0;
        std::string location, fileName, extension;
        uint64_t length = 0;
        // A request clears an earlier cancel, so a stop must be seen before it begins.
        if (IsStopped(task))
            return false;
        result =
            task.protocol->OpenRequest(status, ranges, task.proxy, request.url, 0, 0, request.user,
                                       request.password, request.headerTimeout, location, fileName,
                                       extension, length, request.extraHeaders, request.cookie);
        if (IsStopped(task))
            return false;
        if (result == -1 || result == -2) {
            if (!request.retryForever && ++retryCount_ > uint32_t(std::max(request.maxRetries, 0)))
                return Fail(task, result == -1 ? kDownloadErrorConnectionSetup
                                               : kDownloadErrorHostRejected);
            WaitOrStop(task, uint32_t(std::max(request.retryWaitMs, 0)));
            if (IsStopped(task))
                return false;
            continue;
        }
        if (result == -3)
            return Fail(task, kDownloadErrorUnauthorized);
        if (result == -4 || result == -10 || result == -11 || result == -12)
            return Fail(task, kDownloadErrorUrlNotAvailable);
        if (result == -5)
            return Fail(task, kDownloadErrorProxyAuth);
        if (result == -6)
            return Fail(task, kDownloadErrorProxyConnect);
        if (result == -7) {
            // A redirect loop would otherwise never end.
            if (++redirects > kMaxRedirects)
                return Fail(task, kDownloadErrorConnectionSetup);
            if (SchemeOf(location) != "http")
                return false;
            request.url = location;
            if (!IsVideoExtension(request.outputPath))
                ReplaceFileName(request.outputPath, SafeFileName(FileNameFromURL(location)));
            continue;
        }
        if (result == -8) {
            ApplyNameHint(fileName, extension);
            result = int64_t(length);
        }
        if (result == 0 && status == 1)
            return false;
        if (result < 0 && result != -9)
            return false;
        request.notChunked = status;
        request.rangesAccepted = ranges;
        break;
    }
    // An address naming a web page is analysed first (a plain analyser finds nothing in it);
    // the response is then used as it is.
    const std::string urlName = FileNameFromURL(request.url);
    if (urlName.substr(urlName.size() - std::min<size_t>(5, urlName.size())).find(".html") !=
        std::string::npos) {
        StoppablePagePeeker peeker;
        std::string name;
        if (!IsStopped(task))
            peeker.PeekHTMLFile(request.url, name);
    }
    PlaceFirstResponse(task, result);
    request.contentLength = result;
    contentLength_ = result;
    return PrepareFile() || Fail(task, kDownloadErrorFileWrite);
}

void CDownloadingJob::PlaceFirstResponse(NetTask& task, int64_t& length) {
    const uint64_t base = request_->baseOffset;
    task.responseAt = base;
    task.responseEnd = length > 0 ? base + uint64_t(length) : UINT64_MAX;
    const auto& range = task.protocol->contentRange();
    if (!range || length <= 0)
        return;
    // The range's total is the file's length; the response holds no more than both its range
    // and its own length say, and the rest is fetched by later requests.
    const uint64_t held = std::min(uint64_t(length), range->last - range->first + 1);
    if (range->total != 0)
        length = int64_t(std::min<uint64_t>(range->total, INT64_MAX));
    task.responseAt = base + range->first;
    task.responseEnd = task.responseAt + held;
}

void CDownloadingJob::ApplyNameHint(const std::string& fileName, const std::string& extension) {
    request_->outputPath =
        HintedOutputPath(request_->outputPath, fileName, extension, request_->url);
}

bool CDownloadingJob::PrepareFile() {
    DownloadRequest& request = *request_;
    if (request.partialPath.empty()) {
        std::string finalPath;
        request.partialCreated =
            CreateUniqueTemporaryFile(request.outputPath, finalPath, request.partialPath);
    }
    downloaded_ = 0;
    bytesThisSecond_ = 0;
    const bool ranged = request.notChunked != 0;
    const uint64_t length = uint64_t(std::max<int64_t>(request.contentLength, 0));
    // A length the disk cannot hold fails now rather than after hours of transfer; a map the
    // allocator refuses would leave every connection idle for ever.
    if (ranged && (length > SpaceForFile(request.partialPath) ||
                   !allocator_.Init(request.baseOffset, length, request.mode)))
        return false;
    // Without a file every byte would be thrown away and the download still end "complete".
    if (!OpenPartialFile())
        return false;
    if (ranged)
        total_ = length;
    return true;
}

bool CDownloadingJob::OpenPartialFile() {
    const DownloadRequest& request = *request_;
    const bool sized = request.contentLength >= 0;
    std::unique_lock<std::shared_mutex> file(fileLock_);
    seekBeforeWrite_ = request.notChunked != 0;
    if (FileExists(request.partialPath))
        return (!sized || SetFileLengthFresh(request.partialPath, request.contentLength)) &&
               file_.Open(request.partialPath, DiskFileMode::Append);
    std::string directory, name;
    SplitPath(request.partialPath, directory, name);
    return (directory.empty() || CreateDirectoryTree(directory)) &&
           CreateEmptyFile(request.partialPath) &&
           (!sized || SetFileLengthFresh(request.partialPath, request.contentLength)) &&
           file_.Open(request.partialPath, DiskFileMode::Create);
}

bool CDownloadingJob::ReceiveBlock(NetTask& task, int block, BlockEntry& entry) {
    const uint32_t cellSize = allocator_.CellSize();
    const uint32_t cells = (entry.size + cellSize - 1) / cellSize;
    std::vector<char> buffer(size_t(cellSize) * kCellsPerRead);
    while (entry.cellsWritten < cells) {
        // The last cell of a block may be short.
        uint32_t count = std::min(kCellsPerRead, cells - entry.cellsWritten);
        uint32_t length = std::min(count * cellSize, entry.size - entry.cellsWritten * cellSize);
        // Nothing beyond the end of the open response is its data.
        const uint64_t at = ResumeOffset(block, entry);
        const bool cut = at + length > task.responseEnd;
        if (cut) {
            count = task.responseEnd > at ? uint32_t((task.responseEnd - at) / cellSize) : 0;
            length = count * cellSize;
            if (count == 0)
                return false;
        }
        const int got = task.protocol->ReadUpTo(buffer.data(), int(length), request_->readTimeout);
        // A break keeps every whole cell that arrived before it; only the cell in progress is
        // asked for again.
        const bool complete = got == int(length);
        const uint32_t whole = complete ? count : uint32_t(std::max(got, 0)) / cellSize;
        const uint32_t bytes = complete ? length : whole * cellSize;
        if (bytes > 0 && !WriteData(buffer.data(), bytes, at)) {
            FailAllConnections();
            return false;
        }
        entry.cellsWritten += whole;
        if (!complete || cut)
            return false;
    }
    return true;
}

bool CDownloadingJob::WriteData(const char* data, size_t length, uint64_t offset) {
    {
        std::shared_lock<std::shared_mutex> file(fileLock_);
        // Positioned writes share nothing and may run side by side; an appending write moves
        // the file pointer, but a chunked body has only one connection.
        const size_t written = !file_.IsOpen()    ? 0
                               : seekBeforeWrite_ ? file_.WriteAt(int64_t(offset), data, length)
                                                  : file_.Write(data, length);
        if (written != length)
            return false;
    }
    downloaded_ += length;
    bytesThisSecond_ += length;
    return true;
}

bool CDownloadingJob::Util_Reconnect(NetTask& task, uint64_t offset) {
    CancelProtocol(task);
    bool markedReconnecting = false;
    if (task.countsActive) {
        SemaphoreLock guard(lock_);
        if (finished_ || stopped_ || !task.SetState(kTaskReconnecting)) {
            if (!IsStopped(task))
                platform::Trace(kClass, "Util_Reconnect", 1);
            return false;
        }
        markedReconnecting = true;
    }
    const DownloadRequest& request = *request_;
    for (;;) {
        int status = 1;
        int ranges = 0;
        std::string location, fileName, extension;
        uint64_t length = 0;
        if (IsStopped(task))
            return false;
        const int64_t result = task.protocol->OpenRequest(
            status, ranges, task.proxy, request.url, offset, uint64_t(request.contentLength),
            request.user, request.password, request.headerTimeout, location, fileName, extension,
            length, request.extraHeaders, request.cookie);
        // Only a response whose body can be placed is used: it needs a length to tell where it
        // starts, and a body that starts before the offset is read up to it first.
        const uint64_t bodyLength = result == -8 ? length : result > 0 ? uint64_t(result) : 0;
        if (bodyLength != 0 && status == 1 && SkipToOffset(task, ranges != 0, bodyLength, offset))
            break;
        if (IsStopped(task) || !RetryAfterFailure(task, false))
            return false;
    }
    task.responseAt = offset;
    if (!task.countsActive)
        MarkActive(task.threadId);
    if (markedReconnecting) {
        SemaphoreLock guard(lock_);
        task.SetState(kTaskActive);
    }
    task.countsActive = true;
    return true;
}

bool CDownloadingJob::SkipToOffset(NetTask& task, bool rangeReply, uint64_t bodyLength,
                                   uint64_t offset) {
    const uint64_t total = uint64_t(std::max<int64_t>(request_->contentLength, 0));
    // A reply with a usable range says where it starts; one whose range cannot be read runs to
    // the end of the file, so its length tells; one that ignored the range carries the whole
    // file from its first byte.
    uint64_t start = 0;
    uint64_t end = total;
    if (const auto& range = task.protocol->contentRange()) {
        start = range->first;
        end = start + std::min(bodyLength, range->last - range->first + 1);
    } else if (rangeReply) {
        if (bodyLength > total)
            return false;
        start = total - bodyLength;
    } else if (bodyLength != total) {
        return false;
    }
    if (start > offset || end <= offset || end > total)
        return false;
    task.responseEnd = end;
    return Discard(task, offset - start);
}

bool CDownloadingJob::Discard(NetTask& task, uint64_t bytes) {
    std::vector<char> buffer(std::min<uint64_t>(bytes, allocator_.CellSize()));
    for (uint64_t left = bytes; left > 0;) {
        const int piece = int(std::min<uint64_t>(left, buffer.size()));
        if (task.protocol->Read(buffer.data(), piece, request_->readTimeout) != piece)
            return false;
        left -= uint64_t(piece);
    }
    return true;
}

void CDownloadingJob::ReadChunkedBody(NetTask& task) {
    std::vector<char> buffer;
    for (;;) {
        uint64_t size = 0;
        if (!task.protocol->ReadChunkSize(size))
            break;
        if (size == 0) {
            chunkedBodyEnded_ = true;
            break;
        }
        if (size > kMaxChunkSize)
            break;
        buffer.resize(size);
        if (!task.protocol->ReadChunk(buffer.data(), size))
            break;
        if (!WriteData(buffer.data(), size, 0)) {
            FailAllConnections();
            break;
        }
    }
    // A body that broke off before its last chunk is not the file: report it, keep the part.
    if (!chunkedBodyEnded_ && !IsStopped(task))
        Fail(task, kDownloadErrorConnectionSetup);
}

void CDownloadingJob::EndConnection(std::unique_ptr<NetTask> task) {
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
    if (last)
        EndOfJob();
}

void CDownloadingJob::EndOfJob() {
    {
        std::unique_lock<std::shared_mutex> file(fileLock_);
        file_.Close();
    }
    timer_.Kill();
    const bool complete = !writeFailed_ && (request_->notChunked == 0 ? chunkedBodyEnded_.load()
                                                                      : allocator_.IsComplete());
    if (complete) {
        std::string temporaryPath;
        const int failure = FinishFile(temporaryPath);
        if (failure == kFinished) {
            if (window_ != nullptr)
                window_->OnDownloadFinished(temporaryPath, request_->outputPath);
        } else if (!stopped_ && window_ != nullptr) {
            window_->OnDownloadFailed(failure);
        }
    } else if (writeFailed_ && !stopped_) {
        if (window_ != nullptr)
            window_->OnDownloadFailed(kDownloadErrorFileWrite);
    } else if (!stopped_ && failureCode_ >= 0) {
        if (window_ != nullptr)
            window_->OnDownloadFailed(failureCode_);
    }
    if (service_ != nullptr)
        service_->OnJobFinished(this);
}

int CDownloadingJob::FinishFile(std::string& temporaryPath) {
    const DownloadRequest& request = *request_;
    std::string directory, name;
    SplitPath(request.outputPath, directory, name);
    const size_t dot = name.rfind('.');
    const std::string extension = dot == std::string::npos ? std::string() : name.substr(dot);
    const std::string wanted = JoinPath(directory, kTemporaryBaseName + extension);
    if (!IsGzipFile(request.partialPath)) {
        return MoveToUniqueName(request.partialPath, wanted, temporaryPath)
                   ? kFinished
                   : kDownloadErrorFileWrite;
    }
    if (!CreateUniqueFile(wanted, temporaryPath)) {
        return kDownloadErrorFileWrite;
    }
    // The partial file stays until its content is safely out: a broken archive loses nothing.
    const GunzipResult unpacked =
        GunzipFile(request.partialPath, temporaryPath, UnpackLimit(temporaryPath));
    if (unpacked == GunzipResult::kDone) {
        WipeAndDeleteFile(request.partialPath);
        return kFinished;
    }
    std::remove(temporaryPath.c_str());  // the claimed name, when the archive would not open
    return unpacked == GunzipResult::kDamaged ? kDownloadErrorConnectionSetup
                                              : kDownloadErrorFileWrite;
}

uint64_t CDownloadingJob::UnpackLimit(const std::string& target) const {
    // No real video packs tighter than this; beyond it the archive is a bomb, not a film.
    constexpr uint64_t kMaxUnpackRatio = 100;
    struct stat info {};
    const uint64_t packed =
        ::stat(request_->partialPath.c_str(), &info) == 0 ? uint64_t(info.st_size) : 0;
    return std::min(SpaceForFile(target), packed * kMaxUnpackRatio);
}

}  // namespace lumio
