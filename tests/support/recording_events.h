/*
 * Test double for the download and convert event interfaces that keeps every call's arguments in
 * per-callback lists behind one mutex. A condition variable is notified after every record so the
 * Wait helpers can block until a condition over those lists holds or the timeout passes.
 */
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "convert/convert_events.h"
#include "download/download_events.h"

namespace lumio::test {

// Records what a download or convert service reports, for assertions. Thread-safe; the Wait
// helpers are bounded.
class RecordingEvents : public DownloadEvents, public ConvertEvents {
public:
    // One entry per OnDownloadFinished call, in call order.
    struct Finished {
        std::string tempFilePath;
        std::string outputPath;
    };

    void OnAnalysed(const VideoInfo& info) override;
    void OnDownloadProgress(const DownloadProgress& progress) override;
    void OnDownloadFinished(const std::string& tempFilePath,
                            const std::string& outputPath) override;
    void OnDownloadFailed(DownloadError error) override;
    void OnResumeOutcome(const ResumeOutcome& outcome) override;
    void OnDownloadFollowable(const FollowableDownload& download) override;
    void OnConvertProgress(const ConvertProgress& progress) override;
    void OnConverted(const std::string& outputPath) override;
    void OnConvertFailed(const std::string& keptPath, const std::string& libraryError) override;

    // Snapshots.
    std::vector<DownloadProgress> DownloadProgressRecords() const;
    std::vector<ConvertProgress> ConvertProgressRecords() const;
    std::vector<Finished> FinishedCalls() const;
    std::vector<int> FailedCodes() const;
    std::vector<ResumeOutcome> ResumeOutcomes() const;
    std::vector<FollowableDownload> Followables() const;
    std::vector<VideoInfo> VideoInfos() const;
    std::vector<std::string> ConvertedPaths() const;
    int ConvertFailures() const;

    // True once OnDownloadFinished or OnDownloadFailed was called, waiting at most `timeout`.
    bool WaitForDownloadOutcome(std::chrono::milliseconds timeout) const;
    // True once `count` download progress records arrived, waiting at most `timeout`.
    bool WaitForDownloadProgress(size_t count, std::chrono::milliseconds timeout) const;
    // True once a conversion ended (converted or failed), waiting at most `timeout`.
    bool WaitForConvertOutcome(std::chrono::milliseconds timeout) const;

private:
    // Runs the change with the lock held, then notifies after releasing it, so woken waiters do
    // not block at once on the mutex.
    template <typename Change>
    void Record(Change change) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            change();
        }
        changed_.notify_all();
    }
    // wait_for with a predicate rechecks it after each wakeup, so spurious wakeups do not end the
    // wait early.
    template <typename Ready>
    bool WaitUntil(std::chrono::milliseconds timeout, Ready ready) const {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, timeout, ready);
    }

    // Mutable so the const accessors and waits can lock it.
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<DownloadProgress> downloadProgress_;
    std::vector<ConvertProgress> convertProgress_;
    std::vector<Finished> finished_;
    std::vector<int> failed_;
    std::vector<ResumeOutcome> resumeOutcomes_;
    std::vector<FollowableDownload> followables_;
    std::vector<VideoInfo> videoInfos_;
    std::vector<std::string> converted_;
    int convertFailures_ = 0;
};

}  // namespace lumio::test
