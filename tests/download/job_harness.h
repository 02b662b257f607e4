#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "download/download_request.h"
#include "download/download_service_hook.h"
#include "download/downloading_job.h"
#include "support/recording_events.h"
#include "support/temp_dir.h"

namespace lumio::test {

// Random bytes that differ from block to block, so misplaced data never compares equal.
std::string RandomBytes(size_t size, uint32_t seed);

// data as one gzip member.
std::string Gzip(const std::string& data);

// Plays the download service: takes each job back, notes what it ended with, deletes it.
class JobHarness : public CDownloadServiceHook {
public:
    JobHarness();
    ~JobHarness() override;

    // A request for url whose output goes to the harness's temporary folder under outputName,
    // with short waits and the application's limits (5 connections, 5 retries).
    DownloadRequest MakeRequest(const std::string& url,
                                const std::string& outputName = "clip.mp4") const;

    // Creates and starts a job; it belongs to the harness until it ends.
    CDownloadingJob* Start(const DownloadRequest& request);
    // Waits (bounded) until every job started has handed itself back.
    bool WaitForEnd(std::chrono::seconds timeout = std::chrono::seconds(60));

    bool OnJobFinished(CDownloadingJob* job) override;

    // What the finished job recorded in its request, and how many connections it ran at once.
    DownloadRequest FinalRequest() const;
    int PeakConnections() const;
    int JobsFinished() const;

    // The file the job reported (empty when the download did not finish).
    std::string FinishedFile() const;

    RecordingEvents events;
    TempDir folder;
    // False: ended jobs are kept (and deleted with the harness), so a test may still ask them.
    bool deleteEndedJobs = true;

private:
    mutable std::mutex mutex_;
    std::condition_variable ended_;
    int jobsStarted_ = 0;
    int jobsFinished_ = 0;
    DownloadRequest finalRequest_;
    int peakConnections_ = 0;
    std::vector<std::unique_ptr<CDownloadingJob>> endedJobs_;
};

}  // namespace lumio::test
