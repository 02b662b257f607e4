#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "core/window_notify.h"

namespace lumio::test {

// A main window that only records what the services tell it, for assertions. Thread-safe;
// the Wait helpers are bounded.
class RecordingWindow : public WindowNotify {
public:
    struct Message {
        uint32_t message;
        uint32_t wParam;
        bool sent;
        bool operator==(const Message&) const = default;
    };
    struct Finished {
        std::string tempFilePath;
        std::string outputPath;
    };
    struct VideoInfo {
        std::string title;
        int value;
        bool qualityClass;  // the second form
    };

    void PostMessage(uint32_t message, uint32_t wParam = 0) override;
    void SendMessage(uint32_t message, uint32_t wParam = 0) override;
    void PostDownloadProgress(const DownloadProgress& progress) override;
    void PostConvertProgress(const ConvertProgress& progress) override;
    void OnDownloadFinished(const std::string& tempFilePath,
                            const std::string& outputPath) override;
    void OnDownloadFailed(int code) override;
    void ShowVideoInfo(const std::string& title, int level) override;
    void ShowVideoInfo(const std::string& title, QualityClass qualityClass) override;

    int OutputFormatIndex() const override;
    void SetOutputFile(const std::string& path) override;
    std::string TempDownloadFolder() const override;

    // Set-up for a test.
    void SetOutputFormatIndex(int index);
    void SetTempDownloadFolder(const std::string& folder);

    // Snapshots.
    std::vector<Message> Messages() const;
    std::vector<DownloadProgress> DownloadProgressRecords() const;
    std::vector<ConvertProgress> ConvertProgressRecords() const;
    std::vector<Finished> FinishedCalls() const;
    std::vector<int> FailedCodes() const;
    std::vector<VideoInfo> VideoInfos() const;
    std::string OutputFile() const;

    // True once OnDownloadFinished or OnDownloadFailed was called, waiting at most `timeout`.
    bool WaitForDownloadOutcome(std::chrono::milliseconds timeout) const;
    // True once `count` download progress records arrived, waiting at most `timeout`.
    bool WaitForDownloadProgress(size_t count, std::chrono::milliseconds timeout) const;

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<Message> messages_;
    std::vector<DownloadProgress> downloadProgress_;
    std::vector<ConvertProgress> convertProgress_;
    std::vector<Finished> finished_;
    std::vector<int> failed_;
    std::vector<VideoInfo> videoInfos_;
    int outputFormatIndex_ = 0;
    std::string outputFile_;
    std::string tempFolder_;
};

}  // namespace lumio::test
