#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "core/settings/proxy_config.h"
#include "core/threads/threadlib.h"
#include "download/pipe_batch.h"
#include "net/http_client.h"
#include "net/splice_pipe.h"

namespace lumio {

class CDownloadingJob;

enum NetTaskState : int { kTaskNew = 0, kTaskActive = 1, kTaskReconnecting = 2, kTaskStopping = 3 };

// One connection of a downloading job, owned by its thread and freed when the thread ends.
// The job reaches it (to stop it) only through its map and under the job lock.
struct NetTask {
    NetTask(CDownloadingJob* owner, bool first) : job(owner), firstConnection(first) {
        lock.Release();
    }

    CDownloadingJob* job;
    const bool firstConnection;
    std::unique_ptr<CHTTP> protocol;  // replaced only under `lock`
    std::atomic<int> stop{0};
    ThreadLib::Semaphore lock{0, 1};  // over the protocol pointer and the stop flag
    ThreadLib::Semaphore wake{0, 1};  // every wait of the thread; released to end it early
    int state = kTaskNew;             // under the job lock

    // The thread's own notes.
    uint32_t threadId = 0;
    ProxyConfig proxy;
    bool firstRequestFailed = false;
    bool errorFlag = false;
    int errorCode = 0;
    bool firstResponsePending = false;  // an open response that starts at byte 0
    uint64_t responseAt = 0;            // file offset of the open response's next byte
    uint64_t responseEnd = UINT64_MAX;  // file offset one past the open response's last byte
    bool countsActive = false;
    int fruitlessAttempts = 0;  // failed attempts in a row that brought no new byte
    bool gaveUp = false;        // the attempts ran out
    SplicePipe pipe;            // carries plain ranged bodies into the file; made on first use
    // Carries bodies decrypted here (TLS) into the file; made on first use.
    std::unique_ptr<char[]> buffer;
    PipeBatch batch;             // what waits in the pipe or the buffer for its write
    bool batchInBuffer = false;  // where the batch's bytes wait

    bool Stopped() const { return stop.load() != 0; }
    // Notes the code the download fails with; false, so a step can end with it.
    bool Fail(int code) {
        errorFlag = true;
        errorCode = code;
        return false;
    }
    // Waits ms milliseconds, or less when the connection is told to end.
    void Pause(uint32_t ms) { wake.Wait(ms); }

    // One rule for every state change; a refused change leaves the state as it was.
    bool SetState(int next) {
        if (state == kTaskStopping || next == kTaskNew) {
            return false;
        }
        if (state == kTaskNew && next == kTaskReconnecting) {
            return false;
        }
        state = next;
        return true;
    }
};

}  // namespace lumio
