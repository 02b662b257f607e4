#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "download/download_request.h"
#include "net/http_request.h"
#include "net/http_response_header.h"

namespace lumio {

struct NetTask;

// Where the first request ended up and what its response told about the file.
struct FirstResponse {
    std::string url;         // after redirects
    std::string outputPath;  // after redirects and the server's name hints
    bool chunked = false;
    bool rangesAccepted = false;
    int64_t length = 0;           // the file's length; kChunkedContentLength for a chunked body
    bool partialContent = false;  // a 206 that said which range it holds
    std::string etag;             // the file's validators, as the response gave them
    std::string lastModified;
};

// Where the first request of a continued download starts, and the validator that makes the
// range conditional on the file being the one recorded.
struct ResumeAsk {
    uint64_t offset = 0;
    std::string ifRange;
};

// Asks for the whole file until a response can be used: refused connections are tried again
// (each attempt counted in retries, up to the request's limit), redirects are followed, the
// server's name hints name the output, an address that names a web page is analysed first,
// and the response is placed in the file (the task's responseAt and responseEnd). The shared
// request is never touched: the job takes the outcome over under its own lock.
class FirstResponseNegotiation {
public:
    static constexpr int kMaxRedirects = 20;

    // tls: the download's shared context for an https address (a redirect elsewhere makes
    // its own per connection).
    // resume: ask from there, if the file is still the recorded one. A server that cannot
    // answer such a request usably (416, or a 206 without its range) is asked for all of it.
    FirstResponseNegotiation(const DownloadRequest& request, std::atomic<uint32_t>& retries,
                             std::shared_ptr<const TlsContext> tls = nullptr,
                             std::optional<ResumeAsk> resume = std::nullopt);

    // True when the task's connection holds a response the download can use. Otherwise
    // Failure() tells the code when the response named one.
    bool Run(NetTask& task);

    // Valid after Run, whatever it returned: a redirect is taken even when the download fails.
    const FirstResponse& Outcome() const { return outcome_; }
    std::optional<int> Failure() const { return failure_; }

private:
    HttpRequest RequestFor(const NetTask& task) const;
    bool Fail(HttpResult result);
    // After a refused connection: waits for the next attempt; false when none is left.
    bool WaitToRetry(NetTask& task, HttpResult result);
    bool FollowRedirect(const std::string& location);
    bool TakeResponse(NetTask& task, const HttpReply& reply);
    // For an address of no site: whether the response is a media file; if so, the server's
    // name for it names the output.
    bool TakeMediaName(const HttpReply& reply);
    void CheckPage(NetTask& task) const;
    // Where the response lies in the file; the range's total, when given, is the file's length.
    void PlaceResponse(NetTask& task, const HttpReply& reply);

    const DownloadRequest& request_;
    std::atomic<uint32_t>& retries_;
    const std::shared_ptr<const TlsContext> tls_;
    int redirects_ = 0;
    FirstResponse outcome_;
    std::optional<int> failure_;
    std::optional<ResumeAsk> resume_;
};

}  // namespace lumio
