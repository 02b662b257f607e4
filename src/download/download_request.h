#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/settings/proxy_config.h"
#include "download/rate_limiter.h"

namespace lumio {

class TlsContext;

// One download as it travels from the task engine through the download service into the job,
// which owns it from then on. The engine fills url, outputPath, the folder and format and the
// three limits; the page analysis replaces url and outputPath; the job records what the first
// response told it.
struct DownloadRequest {
    int32_t mode = 0;          // allocation mode; only 0 (fast) exists
    int32_t outputFormat = 0;  // the output-format entry the analysis picks a stream for
    std::string tempFolder;    // where the download is made before it moves on
    // The proxy of the whole download; unset: the process-wide one when a connection starts.
    std::optional<ProxyConfig> proxy;
    // The TLS settings and kept sessions of the whole download, page and media; null: the job
    // makes its own when the media address needs one.
    std::shared_ptr<const TlsContext> tls;
    std::string outputPath;     // wanted output path; the analysis and name hints replace it
    std::string partialPath;    // the ".lm#" file; derived from outputPath when empty
    int64_t contentLength = 0;  // from the first response; -9 for a chunked body
    std::string url;            // media address; redirects replace it
    std::string user;           // credentials for the media server
    std::string password;
    std::string extraHeaders;     // extra request header lines, with their own line ends
    std::string cookie;           // Cookie header value
    int32_t headerTimeout = 120;  // seconds per response-header byte
    int32_t readTimeout = 120;    // seconds for a body read
    int32_t maxConnections = 0;   // parallel connections of a ranged download
    int32_t retryWaitMs = 5000;   // wait between attempts
    int32_t maxRetries = 10;      // attempts of the first request
    int32_t retryForever = 0;     // 1 lifts the limit
    int32_t notChunked = 1;       // from the first response: 0 when the body is chunked
    int32_t rangesAccepted = 0;   // from the first response: 1 with a Content-Range header
    uint64_t baseOffset = 0;      // added to every byte offset
    // A YouTube format tag the user picked: the page's stream with it is downloaded instead of
    // the one the output format picks (0: that designed choice).
    int32_t streamTag = 0;
    // The analysis reports what it found, the streams among it, and the request ends there.
    bool streamsOnly = false;
    // An address of no site: downloaded only when its first response is a media file, which
    // then names the output (Content-Disposition, else the address).
    bool mediaOnly = false;
    // Set once the job has made the partial file itself: only then may a STOP wipe it.
    bool partialCreated = false;
    // The bandwidth limit this download shares with others; null: none.
    std::shared_ptr<RateLimiter> rateLimiter;
    // The download may outlive its run: partialPath (given by the caller, a stable name) keeps
    // the bytes and partialPath + ".ctl" the control record a later run continues from. A
    // pause or the program's exit leaves both; STOP and the finished download remove them.
    bool resumable = false;
    // A conversion may read the download while it arrives: a ranged download reports itself
    // followable and fetches in file order until the reader lets go.
    bool followable = false;
};

}  // namespace lumio
