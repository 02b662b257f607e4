/*
 * Records every notification a service gives the window in separate vectors under one mutex, so
 * tests on any thread can read copies later. Progress and video-info calls also append a marker
 * with wParam 0 to messages_, which keeps their order relative to posts and sends in one list;
 * finished and failed outcomes go only to their own lists. Each recording method signals changed_
 * after appending, and the two Wait helpers block on it; the settings setters and getters only
 * take the lock and signal nothing.
 */
#include "support/recording_window.h"

namespace lumio::test {

namespace {
using Lock = std::lock_guard<std::mutex>;
}

void RecordingWindow::PostMessage(uint32_t message, uint32_t wParam) {
    Lock lock(mutex_);
    messages_.push_back({message, wParam, false});
    changed_.notify_all();
}

// Same as PostMessage except that the entry is marked sent, so tests can tell a synchronous
// notification from a queued one.
void RecordingWindow::SendMessage(uint32_t message, uint32_t wParam) {
    Lock lock(mutex_);
    messages_.push_back({message, wParam, true});
    changed_.notify_all();
}

// The marker's position in messages_ shows when this progress arrived relative to other messages;
// the record itself holds the details.
void RecordingWindow::PostDownloadProgress(const DownloadProgress& progress) {
    Lock lock(mutex_);
    downloadProgress_.push_back(progress);
    messages_.push_back({WM_DOWNLOAD_PROGRESS, 0, false});
    changed_.notify_all();
}

void RecordingWindow::PostConvertProgress(const ConvertProgress& progress) {
    Lock lock(mutex_);
    convertProgress_.push_back(progress);
    messages_.push_back({WM_CONVERT_PROGRESS, 0, false});
    changed_.notify_all();
}

void RecordingWindow::OnDownloadFinished(const std::string& tempFilePath,
                                         const std::string& outputPath) {
    Lock lock(mutex_);
    finished_.push_back({tempFilePath, outputPath});
    changed_.notify_all();
}

void RecordingWindow::OnDownloadFailed(int code) {
    Lock lock(mutex_);
    failed_.push_back(code);
    changed_.notify_all();
}

void RecordingWindow::ShowVideoInfo(const std::string& title, int level) {
    Lock lock(mutex_);
    videoInfos_.push_back({title, level, false});
    messages_.push_back({WM_VIDEO_INFO, 0, false});
    changed_.notify_all();
}

// The enum is stored as its int value with the flag set true, so one VideoInfo list holds both
// overloads and tests can tell which one was called.
void RecordingWindow::ShowVideoInfo(const std::string& title, QualityClass qualityClass) {
    Lock lock(mutex_);
    videoInfos_.push_back({title, static_cast<int>(qualityClass), true});
    messages_.push_back({WM_VIDEO_INFO, 0, false});
    changed_.notify_all();
}

int RecordingWindow::OutputFormatIndex() const {
    Lock lock(mutex_);
    return outputFormatIndex_;
}

void RecordingWindow::SetOutputFile(const std::string& path) {
    Lock lock(mutex_);
    outputFile_ = path;
}

std::string RecordingWindow::OutputFile() const {
    Lock lock(mutex_);
    return outputFile_;
}

std::string RecordingWindow::TempDownloadFolder() const {
    Lock lock(mutex_);
    return tempFolder_;
}

void RecordingWindow::SetOutputFormatIndex(int index) {
    Lock lock(mutex_);
    outputFormatIndex_ = index;
}

void RecordingWindow::SetTempDownloadFolder(const std::string& folder) {
    Lock lock(mutex_);
    tempFolder_ = folder;
}

// Each snapshot is a copy taken under the lock, so a caller can iterate it while services keep
// recording.
std::vector<RecordingWindow::Message> RecordingWindow::Messages() const {
    Lock lock(mutex_);
    return messages_;
}

std::vector<DownloadProgress> RecordingWindow::DownloadProgressRecords() const {
    Lock lock(mutex_);
    return downloadProgress_;
}

std::vector<ConvertProgress> RecordingWindow::ConvertProgressRecords() const {
    Lock lock(mutex_);
    return convertProgress_;
}

std::vector<RecordingWindow::Finished> RecordingWindow::FinishedCalls() const {
    Lock lock(mutex_);
    return finished_;
}

std::vector<int> RecordingWindow::FailedCodes() const {
    Lock lock(mutex_);
    return failed_;
}

std::vector<RecordingWindow::VideoInfo> RecordingWindow::VideoInfos() const {
    Lock lock(mutex_);
    return videoInfos_;
}

// wait_for with a predicate checks it first, so it returns true at once if an outcome is already
// recorded; it ignores spurious wakeups and on timeout returns the predicate's final value.
bool RecordingWindow::WaitForDownloadOutcome(std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, timeout,
                             [this] { return !finished_.empty() || !failed_.empty(); });
}

bool RecordingWindow::WaitForDownloadProgress(size_t count,
                                              std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(mutex_);
    // A count of 0 is satisfied at once.
    return changed_.wait_for(lock, timeout, [&] { return downloadProgress_.size() >= count; });
}

}  // namespace lumio::test
