#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

#include "core/threads/threadlib.h"
#include "download/block_allocator.h"
#include "download/download_events.h"
#include "download/download_request.h"
#include "download/first_response.h"
#include "download/followed_cells.h"
#include "download/partial_file.h"
#include "download/resume_checkpoint.h"
#include "download/resume_plan.h"
#include "platform/periodic_timer.h"

namespace lumio {

class CDownloadServiceHook;
struct NetTask;

// Fetches one media file into a partial file over up to maxConnections connections, each on
// its own thread. The first connection asks for the whole file and learns its size and
// whether ranges work; every further connection is added once the newest one has its first
// response and reads the blocks the allocator hands it. A one-second tick reports progress.
// The last connection to end hands the finished file on (or reports the failure)
// and gives the job back to the download service, which deletes it.
class CDownloadingJob {
public:
    static constexpr uint32_t kTickIntervalMs = 1000;
    static constexpr uint32_t kThreadStackKiB = 1024;
    static constexpr int kMaxRedirects = FirstResponseNegotiation::kMaxRedirects;

    CDownloadingJob(std::unique_ptr<DownloadRequest> request, DownloadEvents* events,
                    CDownloadServiceHook* service);
    ~CDownloadingJob();
    CDownloadingJob(const CDownloadingJob&) = delete;
    CDownloadingJob& operator=(const CDownloadingJob&) = delete;

    // Creates the first connection and starts the progress tick. When even the first
    // connection cannot be created the failure is reported (code 0), the job is handed back
    // to the service (which may delete it) and the result is false.
    bool Start();
    // Asks every connection to end; never waits. Always true.
    bool Stop();
    bool SetConnectionCount(int count);
    bool StopThread(uint32_t threadId);
    bool MarkActive(uint32_t threadId);
    void OnTick();

    // For the service and for tests. The request belongs to the job.
    const DownloadRequest& Request() const { return *request_; }
    uint64_t Downloaded() const { return partial_.Written(); }
    // Bytes that went from a socket to the file without a copy in user space.
    uint64_t DownloadedWithoutCopy() const { return partial_.WrittenFromPipe(); }
    // Connections currently New, Active or Reconnecting.
    int LiveConnectionCount();
    int PeakLiveConnectionCount() const { return peakLive_.load(); }

    static int NetTaskThreadFunc(void* parameter);

private:
    // Connection steps, run on the connection's own thread.
    void RunConnection(NetTask& task);
    // Negotiates the first response, then reads the chunked body or starts the block loop.
    void RunFirstConnection(NetTask& task);
    void EndConnection(std::unique_ptr<NetTask> task);
    bool OpenFirstResponse(NetTask& task);
    void TakeFirstResponse(const FirstResponse& first, bool usable);
    // Claims and opens the partial file and maps the blocks of a ranged body.
    bool PrepareFile(const FirstResponse& first);
    // A resumable download: reads the control record beside the partial file.
    void LoadResumePlan();
    // Whether the first response continues the recorded file; tells the owner when a record
    // was found. Drops the plan when it does not.
    void DecideResume(const FirstResponse& first);
    // Sets up the control record of a resumable download (false: the file cannot be trusted).
    bool StartResumeRecord(const FirstResponse& first, bool ranged, uint64_t length);
    // A followable ranged download: the cells a reader waits for, with what is kept marked.
    void StartFollowedCells(uint64_t length);
    // Fetches blocks, starting with block (-1: none yet), until none is left.
    void BlockLoop(NetTask& task, int block, BlockEntry* entry);
    void FetchBlocks(NetTask& task, int block, BlockEntry* entry);
    bool ReceiveBlock(NetTask& task, int block, BlockEntry& entry);
    // The block's cells into the connection's batch (pipe or buffer); false when broken.
    bool BatchBlock(NetTask& task, int block, BlockEntry& entry);
    // One receive of at most size bytes into the batch's pipe or buffer: the count, 0 for a
    // break, -1 when nothing could move without a wait while bytes wait to be written.
    int ReceiveIntoBatch(NetTask& task, uint32_t size);
    // Writes what waits in the connection's batch; a failed write fails the download.
    bool FlushBatch(NetTask& task);
    bool CanSplice(NetTask& task);
    struct BlockPiece {
        uint64_t at = 0;      // file offset of the block's first unwritten cell
        uint32_t cells = 0;   // 0: the block is complete, or (cut) the response holds none
        uint32_t length = 0;  // bytes of those cells; the block's last cell may be short
        bool cut = false;     // the open response ends before the block does
    };
    // The next at most maxCells unwritten cells of block that the open response holds.
    BlockPiece NextPiece(const NetTask& task, int block, const BlockEntry& entry,
                         uint32_t maxCells) const;
    bool Util_Reconnect(NetTask& task, uint64_t offset);
    bool Discard(NetTask& task, uint64_t bytes);
    // Bytes the connection may read now: all it wants without a limit, 0 once it is stopped.
    uint64_t Allowance(NetTask& task, uint64_t wanted);
    void GiveBack(uint64_t unused);
    // Reads length bytes in the pieces the limit grants: returns the count that arrived,
    // fewer after a break or a stop.
    int ReadAllowed(NetTask& task, char* buffer, int length);
    bool SkipToOffset(NetTask& task, const HttpReply& reply, uint64_t offset);
    void ReadChunkedBody(NetTask& task);
    // One chunk's data and its line end, in the pieces the limit grants.
    bool ReadChunkAllowed(NetTask& task, char* buffer, uint64_t size);
    // A write that could not be made ends the whole download as a failure.
    bool WriteOrFailAll(const char* data, size_t length, uint64_t offset);
    void EndOfJob();
    // After a failed attempt: counts it (false when the connection has to give up) and waits.
    // giveUpCode: the failure the download ends with when the attempts run out.
    bool RetryAfterFailure(NetTask& task, bool progress,
                           DownloadError giveUpCode = kDownloadErrorHostRejected);
    bool CountFailedAttempt(NetTask& task, bool progress, DownloadError giveUpCode);

    // Under the job lock.
    bool CreateConnection(bool first);
    bool StopThreadLocked(uint32_t threadId);
    int LiveConnectionsLocked() const;
    void FailAllConnections();
    void InterruptAllLocked();
    void WakeIdleConnections();

    void InstallProtocol(NetTask& task);
    void CancelProtocol(NetTask& task);
    uint64_t ResumeOffset(int block, const BlockEntry& entry) const;
    int SchemeCode();
    // An http or https address the client can split; anything else can never be fetched.
    bool CanFetch();
    // For an https address: the TLS context every connection of the download shares, made
    // (and the trust store read) on first use. Null for any other address.
    std::shared_ptr<const TlsContext> SharedTls(const std::string& url);

    ThreadLib::Semaphore lock_;
    std::atomic<int> finished_{0};  // changed under the lock; the tick reads it without
    std::atomic<int> stopped_{0};
    std::unordered_map<uint32_t, NetTask*> connections_;
    std::shared_ptr<FollowedCells> followed_;  // before the allocator that reads its flag
    CNewBlockAllocator allocator_;
    int scheme_ = 3;
    std::shared_ptr<const TlsContext> tls_;  // under the lock
    std::unique_ptr<DownloadRequest> request_;
    const std::shared_ptr<RateLimiter> limiter_;  // the request's; fixed for the job's life
    DownloadEvents* events_;
    CDownloadServiceHook* service_;

    PartialFile partial_;
    std::atomic<bool> writeFailed_{false};
    std::atomic<bool> chunkedBodyEnded_{false};
    std::atomic<int> failureCode_{-1};  // the first failure of any connection

    std::optional<ResumePlan> resumePlan_;  // the record a resumable download continues from
    bool recordFound_ = false;              // a control record lay beside the partial file
    std::unique_ptr<ResumeCheckpoint> checkpoint_;
    std::atomic<uint64_t> keptBytes_{0};  // taken over from earlier runs

    platform::PeriodicTimer timer_;
    uint32_t elapsed_ = 0;
    uint64_t averageSpeed_ = 0;
    uint64_t speedHistory_[3] = {0, 0, 0};
    std::atomic<uint64_t> total_{0};
    std::atomic<int64_t> contentLength_{0};  // the request's, readable by the tick
    uint64_t remaining_ = 0;
    std::atomic<uint32_t> retryCount_{0};
    std::atomic<int> peakLive_{0};
};

}  // namespace lumio
