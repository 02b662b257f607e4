#include "download/first_response.h"

#include <algorithm>

#include "core/files/file_naming.h"
#include "download/download_error.h"
#include "download/download_events.h"
#include "download/media_response.h"
#include "download/net_task.h"
#include "download/safe_file_name.h"
#include "net/url_reference.h"
#include "peek/html_peeker.h"

namespace lumio {

namespace {

// A plain analyser (no site parser: it always ends with -1) that STOP and program exit can
// reach through the registry of running analyses, like the site analysers.
class StoppablePagePeeker : public CHTMLPeeker {
public:
    StoppablePagePeeker() : CHTMLPeeker(TitleMarkers{}) {}
};

}  // namespace

FirstResponseNegotiation::FirstResponseNegotiation(const DownloadRequest& request,
                                                   std::atomic<uint32_t>& retries,
                                                   std::shared_ptr<const TlsContext> tls,
                                                   std::optional<ResumeAsk> resume)
    : request_(request), retries_(retries), tls_(std::move(tls)), resume_(std::move(resume)) {
    outcome_.url = request.url;
    outcome_.outputPath = request.outputPath;
}

bool FirstResponseNegotiation::Run(NetTask& task) {
    for (;;) {
        // A request clears an earlier cancel, so a stop must be seen before it begins.
        if (task.Stopped()) {
            return false;
        }
        const HttpReply reply = task.protocol->OpenRequest(RequestFor(task));
        if (task.Stopped()) {
            return false;
        }
        if (resume_ && (reply.status == 416 || (reply.status == 206 && !reply.contentRange))) {
            resume_.reset();
            continue;
        }
        switch (reply.result) {
            case kHttpBadRequest:
            case kHttpNotConnected:
                if (!WaitToRetry(task, reply.result)) {
                    return false;
                }
                continue;
            case kHttpRedirect:
                if (!FollowRedirect(reply.location)) {
                    return false;
                }
                continue;
            case kHttpSuccess:
                outcome_.outputPath = HintedOutputPath(outcome_.outputPath, reply.fileName,
                                                       reply.extension, outcome_.url);
                return TakeResponse(task, reply);
            case kHttpPlain:
            case kHttpChunked:
                return TakeResponse(task, reply);
            case kHttpUnauthorized:
            case kHttpNotFound:
            case kHttpProxyAuthRequired:
            case kHttpProxyFailed:
            case kHttpCertificateFailed:
            case kHttpSecureConnectionFailed:
            case kHttpClientError:
            case kHttpServerError:
            case kHttpOtherRedirect:
                return Fail(reply.result);
        }
        return Fail(reply.result);
    }
}

HttpRequest FirstResponseNegotiation::RequestFor(const NetTask& task) const {
    return HttpRequest{
        outcome_.url,
        task.proxy,
        {resume_ ? resume_->offset : 0, 0, request_.user, request_.password, request_.extraHeaders,
         request_.cookie, resume_ ? resume_->ifRange : std::string()},
        request_.headerTimeout,
        tls_};
}

bool FirstResponseNegotiation::Fail(HttpResult result) {
    failure_ = DownloadErrorOf(result);
    return false;
}

bool FirstResponseNegotiation::WaitToRetry(NetTask& task, HttpResult result) {
    if (!request_.retryForever && ++retries_ > uint32_t(std::max(request_.maxRetries, 0))) {
        return Fail(result);
    }
    task.Pause(uint32_t(std::max(request_.retryWaitMs, 0)));
    return !task.Stopped();
}

bool FirstResponseNegotiation::FollowRedirect(const std::string& location) {
    // A redirect loop would otherwise never end.
    if (++redirects_ > kMaxRedirects) {
        return Fail(kHttpRedirect);
    }
    // Either way between http and https; a secure download may end up in the clear only
    // because the server itself sent it there. A relative location names a place on the
    // server of the request it answers.
    const auto target = ResolveRedirectTarget(outcome_.url, location);
    if (!target) {
        return false;
    }
    outcome_.url = *target;
    if (!IsVideoExtension(outcome_.outputPath)) {
        ReplaceFileName(outcome_.outputPath, SafeFileName(FileNameFromURL(*target)));
    }
    return true;
}

bool FirstResponseNegotiation::TakeResponse(NetTask& task, const HttpReply& reply) {
    if (request_.mediaOnly && !TakeMediaName(reply)) {
        failure_ = kDownloadErrorNotMedia;
        return false;
    }
    outcome_.length =
        reply.result == kHttpChunked ? kChunkedContentLength : int64_t(reply.contentLength);
    // A body of unknown length that is not chunked cannot be told from a broken one.
    if (outcome_.length == 0 && !reply.chunked) {
        return false;
    }
    outcome_.chunked = reply.chunked;
    outcome_.rangesAccepted = reply.rangesAccepted;
    outcome_.partialContent = reply.status == 206 && reply.contentRange.has_value();
    outcome_.etag = reply.etag;
    outcome_.lastModified = reply.lastModified;
    CheckPage(task);
    PlaceResponse(task, reply);
    return true;
}

bool FirstResponseNegotiation::TakeMediaName(const HttpReply& reply) {
    const std::string serverName = ServerFileName(reply.fileName);
    const std::string name = serverName.empty() ? FileNameFromURL(outcome_.url) : serverName;
    if (!IsMediaResponse(reply.contentType, name)) {
        return false;
    }
    if (!serverName.empty()) {
        ReplaceFileName(outcome_.outputPath, serverName);
        outcome_.outputPath =
            HintedOutputPath(outcome_.outputPath, reply.fileName, reply.extension, outcome_.url);
    }
    return true;
}

void FirstResponseNegotiation::CheckPage(NetTask& task) const {
    // An address naming a web page is analysed first (a plain analyser finds nothing in it);
    // the response is then used as it is.
    const std::string urlName = FileNameFromURL(outcome_.url);
    if (urlName.substr(urlName.size() - std::min<size_t>(5, urlName.size())).find(".html") ==
        std::string::npos) {
        return;
    }
    StoppablePagePeeker peeker;
    std::string name;
    if (!task.Stopped()) {
        peeker.PeekHTMLFile(outcome_.url, name);
    }
}

void FirstResponseNegotiation::PlaceResponse(NetTask& task, const HttpReply& reply) {
    const int64_t length = outcome_.length;
    const uint64_t base = request_.baseOffset;
    task.responseAt = base;
    task.responseEnd = length > 0 ? base + uint64_t(length) : UINT64_MAX;
    const auto& range = reply.contentRange;
    if (!range || length <= 0) {
        return;
    }
    // The response holds no more than both its range and its own length say; the rest is
    // fetched by later requests.
    const uint64_t held = std::min(uint64_t(length), range->last - range->first + 1);
    if (range->total != 0) {
        outcome_.length = int64_t(std::min<uint64_t>(range->total, INT64_MAX));
    }
    task.responseAt = base + range->first;
    task.responseEnd = task.responseAt + held;
}

}  // namespace lumio
