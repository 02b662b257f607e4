// The page fetch that runs on the peeker's own thread: one GET for the page through the HTTP
// client, the body (with a length: unpacked when it is gzip; chunked as it stands), the page
// text.

#include <algorithm>
#include <optional>

#include "peek/html_peeker.h"
#include "peek/page_fetch.h"

namespace lumio {
namespace {

constexpr int kReadTimeoutSeconds = 10000;
constexpr uint64_t kPieceBytes = 64 * 1024;

HttpRequest PageRequest(const PageFetch& fetch) {
    HttpRequest request{fetch.pageAddress, fetch.proxy};
    request.tls = fetch.tls;
    request.options.layout = HttpRequestLayout::kPage;
    request.headerTimeout = kReadTimeoutSeconds;
    request.keepHeader = true;  // whether the body is gzip is told there
    return request;
}

// Whether the proxy was reached and let the request through; only a tunnel it refused or a
// connect to it that failed count against it (a plain request it refuses still reached it).
// The client gives a tunnel's 401 as kHttpProxyFailed: a 401 that comes back is the server's.
bool ReachedProxy(HttpResult result, bool secure) {
    const bool tunnelRefused = secure && result == kHttpProxyAuthRequired;
    return result != kHttpProxyFailed && !tunnelRefused;
}

int32_t SecureFailure(HttpResult result) {
    switch (result) {
        case kHttpCertificateFailed:
            return kPeekCertificateFailed;
        case kHttpSecureConnectionFailed:
            return kPeekSecureConnectionFailed;
        default:
            return 0;
    }
}

// The length-framed body, grown piece by piece: a length the server only claims costs nothing
// until its bytes arrive.
std::optional<std::string> ReadLengthBody(CHTTP& http, uint64_t length) {
    if (length > peek::kMaxPageBytes) {
        return std::nullopt;
    }
    std::string body;
    while (body.size() < length) {
        const auto piece = static_cast<int>(std::min<uint64_t>(kPieceBytes, length - body.size()));
        const std::size_t at = body.size();
        body.resize(at + static_cast<std::size_t>(piece));
        if (http.Read(body.data() + at, piece, kReadTimeoutSeconds) != piece) {
            return std::nullopt;
        }
    }
    return body;
}

std::optional<std::string> ReadChunkedBody(CHTTP& http) {
    std::string body;
    for (;;) {
        uint64_t size = 0;
        if (!http.ReadChunkSize(size)) {
            return std::nullopt;
        }
        if (size == 0) {
            return body;
        }
        if (size > peek::kMaxPageBytes - body.size()) {
            return std::nullopt;
        }
        const std::size_t at = body.size();
        body.resize(at + static_cast<std::size_t>(size));
        if (!http.ReadChunk(body.data() + at, size)) {
            return std::nullopt;
        }
    }
}

// The page's bytes: a body with a length unpacked when it is gzip, a chunked one as it stands;
// nothing for any other reply. The request never asks for gzip, so a server may well send the
// page as it is.
std::optional<std::string> ReadPageBody(CHTTP& http, const HttpReply& reply) {
    if (reply.result != kHttpPlain && reply.result != kHttpSuccess &&
        reply.result != kHttpChunked) {
        return std::nullopt;
    }
    if (reply.chunked) {
        return ReadChunkedBody(http);
    }
    std::optional<std::string> body = ReadLengthBody(http, reply.contentLength);
    if (!body || !peek::IsGzipPage(reply.header, *body)) {
        return body;
    }
    std::string unpacked;
    if (!peek::GunzipPage(*body, unpacked)) {
        return std::nullopt;
    }
    return unpacked;
}

}  // namespace

void FetchPage(PageFetch& fetch) {
    if (fetch.cancelRequested != 0) {
        return;
    }
    const HttpRequest request = PageRequest(fetch);
    const HttpReply reply = fetch.http.OpenRequest(request);
    HttpAddress split;
    const bool secure = SplitHttpAddress(request.address, split) && split.secure;
    fetch.proxyConnected = fetch.proxy.Enabled() && ReachedProxy(reply.result, secure) ? 1 : 0;
    fetch.secureFailure = SecureFailure(reply.result);
    fetch.pageMissing = reply.result == kHttpNotFound || reply.status == 410 ? 1 : 0;

    const std::optional<std::string> body = ReadPageBody(fetch.http, reply);
    fetch.http.Cancel();  // the page's connection serves nothing else
    if (!body || fetch.cancelRequested != 0) {
        return;
    }
    fetch.page = peek::DecodePageText(*body);
}

}  // namespace lumio
