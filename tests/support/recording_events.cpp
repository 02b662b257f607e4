/*
 * Each callback appends its argument under the mutex through Record, which then wakes waiters;
 * each accessor returns a copy taken under the same mutex. The Wait helpers check their conditions
 * with that mutex held, so they see every record made before they return.
 */
#include "support/recording_events.h"

namespace lumio::test {

void RecordingEvents::OnAnalysed(const VideoInfo& info) {
    Record([&] { videoInfos_.push_back(info); });
}

void RecordingEvents::OnDownloadProgress(const DownloadProgress& progress) {
    Record([&] { downloadProgress_.push_back(progress); });
}

void RecordingEvents::OnDownloadFinished(const std::string& tempFilePath,
                                         const std::string& outputPath) {
    Record([&] { finished_.push_back({tempFilePath, outputPath}); });
}

void RecordingEvents::OnResumeOutcome(const ResumeOutcome& outcome) {
    Record([&] { resumeOutcomes_.push_back(outcome); });
}

void RecordingEvents::OnDownloadFollowable(const FollowableDownload& download) {
    Record([&] { followables_.push_back(download); });
}

std::vector<FollowableDownload> RecordingEvents::Followables() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return followables_;
}

std::vector<ResumeOutcome> RecordingEvents::ResumeOutcomes() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return resumeOutcomes_;
}

void RecordingEvents::OnDownloadFailed(DownloadError error) {
    Record([&] { failed_.push_back(error); });
}

void RecordingEvents::OnConvertProgress(const ConvertProgress& progress) {
    Record([&] { convertProgress_.push_back(progress); });
}

void RecordingEvents::OnConverted(const std::string& outputPath) {
    Record([&] { converted_.push_back(outputPath); });
}

// Both strings are dropped; only the number of failures is kept.
void RecordingEvents::OnConvertFailed(const std::string&, const std::string&) {
    Record([&] { ++convertFailures_; });
}

std::vector<DownloadProgress> RecordingEvents::DownloadProgressRecords() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return downloadProgress_;
}

std::vector<ConvertProgress> RecordingEvents::ConvertProgressRecords() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return convertProgress_;
}

std::vector<RecordingEvents::Finished> RecordingEvents::FinishedCalls() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return finished_;
}

// Failure codes are stored and returned as plain ints.
std::vector<int> RecordingEvents::FailedCodes() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return failed_;
}

std::vector<VideoInfo> RecordingEvents::VideoInfos() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return videoInfos_;
}

std::vector<std::string> RecordingEvents::ConvertedPaths() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return converted_;
}

int RecordingEvents::ConvertFailures() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return convertFailures_;
}

bool RecordingEvents::WaitForDownloadOutcome(std::chrono::milliseconds timeout) const {
    // Returns the condition's value at the deadline, so an outcome arriving just then still gives
    // true.
    return WaitUntil(timeout, [this] { return !finished_.empty() || !failed_.empty(); });
}

bool RecordingEvents::WaitForDownloadProgress(size_t count,
                                              std::chrono::milliseconds timeout) const {
    // Counts every progress record made so far, including those before the wait began.
    return WaitUntil(timeout, [this, count] { return downloadProgress_.size() >= count; });
}

bool RecordingEvents::WaitForConvertOutcome(std::chrono::milliseconds timeout) const {
    return WaitUntil(timeout, [this] { return !converted_.empty() || convertFailures_ > 0; });
}

}  // namespace lumio::test
