#pragma once

#include <cstdint>
#include <string>

namespace lumio {

// Messages the services post (or send) to the main window. wParam is 0 unless noted; lParam
// is always 0.
constexpr uint32_t WM_DOWNLOAD_PROGRESS = 1125;  // posted after DownloadProgress was written
constexpr uint32_t WM_CONVERT_PROGRESS = 1126;   // posted after ConvertProgress was written
constexpr uint32_t WM_TASK_SUCCEEDED = 1127;     // sent: the sender waits for the handler
constexpr uint32_t WM_VIDEO_INFO = 1128;         // posted by ShowVideoInfo
constexpr uint32_t WM_PLAY_RESULT_SOUND = 1129;  // posted; wParam 1 completed, 0 failed
constexpr uint32_t WM_URL_EDITED = 1130;         // posted by the URL box
constexpr uint32_t WM_UPDATE_AVAILABLE = 1131;   // posted by the update check

// The content length of a chunked body, whose size is not known in advance.
constexpr int64_t kChunkedContentLength = -9;

// What the downloading job reports every second.
struct DownloadProgress {
    int64_t contentLength = 0;  // bytes; kChunkedContentLength for a chunked body
    uint64_t downloaded = 0;    // bytes written so far
    uint64_t averageSpeed = 0;  // bytes per second over the last three seconds
    uint32_t elapsedSeconds = 0;
    uint64_t remainingSeconds = 0;
    uint32_t retries = 0;     // failed first-request attempts so far
    uint32_t retryLimit = 0;  // 0 when retrying forever
    bool operator==(const DownloadProgress&) const = default;
};

// What the convert service reports every second.
struct ConvertProgress {
    uint64_t done = 0;
    uint64_t total = 0;
    uint32_t elapsedSeconds = 0;
    bool operator==(const ConvertProgress&) const = default;
};

// Why a task ended without the wanted file; the window picks its status text by the code.
enum DownloadError : int {
    kDownloadErrorConnectionSetup = 0,  // the connection cannot be set up
    kDownloadErrorUrlNotAvailable = 1,  // 404, other 4xx, 5xx, unusable 3xx
    kDownloadErrorHostRejected = 2,     // the server kept refusing the connection
    kDownloadErrorUnauthorized = 3,     // 401: the status text stays
    kDownloadErrorProxyConnect = 4,     // the proxy cannot be reached
    kDownloadErrorProxyAuth = 5,        // 407: the status text stays
    kDownloadErrorNoWantedFormat = 6,   // no stream of the wanted container
    kDownloadErrorConvertFailed = 7,    // conversion failed
    kDownloadErrorNoMediaAddress = 8,   // no media address found in the page
    kDownloadErrorFileWrite = 9,        // the partial or final file cannot be written
};

// The second ShowVideoInfo form takes a quality class (0-4) rather than a quality level (0-8).
enum class QualityClass : int {};

// The status-bar panes, left to right.
enum StatusPane : int { kVersionPane = 0, kDownloadTimePane = 1, kConvertTimePane = 2 };

// How the services reach the main window. The window logic implements it once; the Qt window
// and the console are views of that logic. Every method may be called from any thread: an
// implementation marshals to its own thread where it must, and never lets a service thread
// wait on the window thread except through SendMessage.
class WindowNotify {
public:
    virtual ~WindowNotify() = default;

    // Messages. PostMessage returns at once; SendMessage returns after the handler has run.
    virtual void PostMessage(uint32_t message, uint32_t wParam = 0) = 0;
    virtual void SendMessage(uint32_t message, uint32_t wParam = 0) = 0;

    // Writes the record under the window's download-progress lock and posts
    // WM_DOWNLOAD_PROGRESS before releasing it.
    virtual void PostDownloadProgress(const DownloadProgress& progress) = 0;
    // Writes the record under the window's convert-progress lock and posts WM_CONVERT_PROGRESS.
    virtual void PostConvertProgress(const ConvertProgress& progress) = 0;

    // The downloaded file lies at tempFilePath; outputPath's file name names the result.
    virtual void OnDownloadFinished(const std::string& tempFilePath,
                                    const std::string& outputPath) = 0;
    // A task ended without the wanted file: a DownloadError value says why (a failed page
    // analysis and a failed conversion report here too). The window alone turns the reason
    // into what the user sees and hears.
    virtual void OnDownloadFailed(int code) = 0;

    // The title and quality found by the page analysis; both post WM_VIDEO_INFO.
    virtual void ShowVideoInfo(const std::string& title, int level) = 0;
    virtual void ShowVideoInfo(const std::string& title, QualityClass qualityClass) = 0;

    // The output-format entry the user chose, which the page analysis picks a stream for.
    virtual int OutputFormatIndex() const = 0;  // 0-12
    // The full path of the finished file, stored before WM_TASK_SUCCEEDED is sent.
    virtual void SetOutputFile(const std::string& path) = 0;
    // Where downloads are made before they move into the save directory.
    virtual std::string TempDownloadFolder() const = 0;
};

}  // namespace lumio
