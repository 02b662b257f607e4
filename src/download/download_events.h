#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace lumio {

class FollowedCells;

// The content length of a chunked body, whose size is not known in advance.
constexpr int64_t kChunkedContentLength = -9;

// What the downloading job reports every second.
struct DownloadProgress {
    int64_t contentLength = 0;  // bytes; kChunkedContentLength for a chunked body
    uint64_t downloaded = 0;    // bytes written so far
    uint64_t averageSpeed = 0;  // bytes per second over the last three seconds
    uint32_t elapsedSeconds = 0;
    uint64_t remainingSeconds = 0;
    uint32_t retries = 0;      // failed first-request attempts so far
    uint32_t retryLimit = 0;   // 0 when retrying forever
    uint32_t connections = 0;  // connections at work
    bool operator==(const DownloadProgress&) const = default;
};

// Why a download ended without its file.
enum DownloadError : int {
    kDownloadErrorConnectionSetup = 0,  // the connection cannot be set up
    kDownloadErrorUrlNotAvailable = 1,  // 404, other 4xx, 5xx, unusable 3xx
    kDownloadErrorHostRejected = 2,     // the server kept refusing the connection
    kDownloadErrorUnauthorized = 3,     // 401
    kDownloadErrorProxyConnect = 4,     // the proxy cannot be reached
    kDownloadErrorProxyAuth = 5,        // 407
    kDownloadErrorNoWantedFormat = 6,   // no stream of the wanted container
    kDownloadErrorNoMediaAddress = 8,   // no media address found in the page
    kDownloadErrorFileWrite = 9,        // the partial or final file cannot be written
    kDownloadErrorCertificate = 10,     // the server's certificate was not accepted
    kDownloadErrorSecureSetup = 11,     // no TLS session could be set up with the server
    kDownloadErrorPageNotFound = 12,    // the watch page is not there (404, 410)
    kDownloadErrorNotMedia = 13,        // an address of no site that answered with no media file
    kDownloadErrorStreamsListed = 14,   // not a failure: the request only asked for the streams
};

// One stream a page offered.
struct StreamSummary {
    int formatTag = 0;
    std::string container{};   // "mp4", "webm", "x-flv" ... from the stream's type
    std::string resolution{};  // "720p" ...
    int64_t size = -1;         // bytes, when the page tells; else -1
    bool operator==(const StreamSummary&) const = default;
};

// What the page analysis found. The quality row orders the five quality texts from normal
// (0) to best (4); -1 leaves the quality shown before.
struct VideoInfo {
    std::string site{};
    std::string title{};
    int qualityRow = -1;
    bool namesQuality = false;  // the title line names the quality for the entries up to AVI
    std::vector<StreamSummary> streams{};  // every stream found (YouTube); the chosen one first
};

// How a resumable download that found a control record began: continued from its cells, or
// (the file changed, the server sent all of it, or the record was of no use) from byte 0.
struct ResumeOutcome {
    bool continued = false;
    uint64_t keptBytes = 0;  // bytes taken over from the earlier runs
    bool operator==(const ResumeOutcome&) const = default;
};

// A segmented download whose partial file may be read while it arrives.
struct FollowableDownload {
    std::string partialPath;  // exists, at its full length, before this is reported
    std::string outputPath;   // the name the download will get
    std::shared_ptr<FollowedCells> cells;
};

// How a download service tells its owner how a request goes. Called on the service's and the
// job's threads; an implementation hands the news on without waiting for anyone.
class DownloadEvents {
public:
    virtual ~DownloadEvents() = default;

    virtual void OnAnalysed(const VideoInfo& info) = 0;
    virtual void OnDownloadProgress(const DownloadProgress& progress) = 0;
    // The downloaded file lies at tempFilePath; outputPath's file name names the result.
    virtual void OnDownloadFinished(const std::string& tempFilePath,
                                    const std::string& outputPath) = 0;
    // Never called for a request that was stopped.
    virtual void OnDownloadFailed(DownloadError error) = 0;
    // Once per resumable download that found a control record, when its first response
    // decided whether it continues.
    virtual void OnResumeOutcome([[maybe_unused]] const ResumeOutcome& outcome) {}
    // Once per request with `followable` whose server sends ranges, before any connection
    // writes. The allocator keeps to file order until cells->InOrder() is set false.
    virtual void OnDownloadFollowable([[maybe_unused]] const FollowableDownload& download) {}
};

}  // namespace lumio
