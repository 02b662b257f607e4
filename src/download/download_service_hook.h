#pragma once

namespace lumio {

class CDownloadingJob;

// What a downloading job needs of the download service: someone to hand itself back to when
// its last connection has ended. The download service implements it.
class CDownloadServiceHook {
public:
    virtual ~CDownloadServiceHook() = default;

    // Called once per job, after the job has reported its outcome. The job is
    // finished and may be deleted here. Usually called on the job's last connection thread;
    // when Start cannot create even the first connection it is called from inside Start (on
    // the thread calling Start, which then returns false and must not touch the job again), so
    // a lock the caller of Start holds must allow re-entry from that thread.
    virtual bool OnJobFinished(CDownloadingJob* job) = 0;
};

}  // namespace lumio
