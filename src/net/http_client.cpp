/*
 * Implements the HTTP/1.1 download client. OpenRequest resets the cancel flags, splits the address
 * and builds the request text. It then opens a fresh connection through ConnectAndSend, which uses
 * StartSecure for TLS and proxy tunnels, and feeds the header lines to HttpResponseHeader. The
 * body is read afterwards with Read, ReadUpTo, ReceiveSome, SpliceUpTo or the chunk calls. Each of
 * these shares closed_: it is cleared on success, and when the connection breaks the socket is
 * closed and closed_ is set. Cancel and CancelForGood take cancelMutex_, which the cancel check
 * and socket creation in ConnectAndSend also take.
 */
#include "net/http_client.h"

#include <algorithm>
#include <cerrno>
#include <string_view>

#include "core/settings/site_hosts.h"
#include "net/http_address.h"
#include "net/http_request.h"
#include "net/proxy_tunnel.h"
#include "net/wire_text.h"
#include "platform/trace.h"

namespace lumio {

namespace {

// Longest header line accepted, line end excluded; a longer one fails the whole header.
constexpr size_t kMaxHeaderLine = 4096;
// The longest line with its CR LF; the reader gives up on a line once this much has come.
constexpr int kHeaderReadLimit = static_cast<int>(kMaxHeaderLine) + 2;
// A header beyond these bounds fails: a server must not keep a request waiting on it forever.
constexpr int kMaxHeaderLines = 100;
// Summed over the content of all header lines, with line ends excluded.
constexpr size_t kMaxHeaderBytes = 64 * 1024;

constexpr int kChunkTimeoutSeconds = 5000;
constexpr int kChunkLineLimit = 1024;
constexpr int kChunkEndLimit = 16;
// Chunk data is received in pieces no larger than this, whatever the 64-bit chunk size is.
constexpr size_t kChunkPiece = 4096;

}  // namespace

CHTTP::CHTTP() {
    platform::TraceRaw("CLMHttp constructor\n");
}

CHTTP::~CHTTP() {
    closed_ = 1;
    cancelRequested_ = 1;
    SockClose(connection_);
}

int CHTTP::IsClosed() {
    return closed_.load();
}

HttpReply CHTTP::OpenRequest(const HttpRequest& request) {
    {
        std::lock_guard lock(cancelMutex_);
        // Each request starts from the state CancelForGood left. Normally that is 0, so a Cancel
        // aimed at an earlier request is forgotten. After CancelForGood it is 1, and
        // ConnectAndSend refuses at once.
        closed_ = cancelledForGood_.load();
        cancelRequested_ = cancelledForGood_.load();
    }

    HttpAddress split;
    // Extra headers are checked here because BuildHttpRequest appends them verbatim.
    if (!SplitHttpAddress(request.address, split) || !IsHeaderBlock(request.options.extraHeaders)) {
        return HttpReply{.result = kHttpBadRequest};
    }
    host_ = split.host;
    path_ = split.path;
    const std::string text = BuildHttpRequest(split, request.proxy, request.options);

    SockClose(connection_);  // every request gets a connection of its own
    if (const auto failure = ConnectAndSend(request, split, text)) {
        return HttpReply{.result = *failure};
    }

    // Matches the domain followed by '/' anywhere in the address, the query included.
    const bool ignoreContentRange =
        request.address.find(DailyMotionDomain() + "/") != std::string::npos;
    HttpResponseHeader header(ignoreContentRange);
    std::string headerText;
    const HttpResult result = ReadResponseHeader(header, request.headerTimeout,
                                                 request.keepHeader ? &headerText : nullptr);
    HttpReply reply = header.Gathered();
    reply.result = result;
    reply.header = std::move(headerText);
    return reply;
}

std::optional<HttpResult> CHTTP::ConnectAndSend(const HttpRequest& httpRequest,
                                                const HttpAddress& split,
                                                const std::string& request) {
    const ProxyConfig& proxy = httpRequest.proxy;
    const bool viaProxy = proxy.Enabled();
    // With a proxy, the connect goes to the proxy, so a failed create or connect is reported as
    // the proxy's failure.
    const HttpResult connectFailure = viaProxy ? kHttpProxyFailed : kHttpNotConnected;
    {
        std::lock_guard lock(cancelMutex_);
        // The check and the socket creation share Cancel's lock. A Cancel before this point is
        // seen here, and one after it finds a socket it can close.
        if (cancelRequested_ != 0) {
            platform::TraceRaw("Request Cancelled\r\n");
            return kHttpNotConnected;
        }
        if (!SockCreate(connection_)) {
            platform::TraceRaw("Initial Connect Failed");
            return connectFailure;
        }
    }
    // The port is range-checked before the narrowing cast, so 70000 fails the connect instead of
    // becoming 4464.
    const bool proxyPortValid = proxy.port > 0 && proxy.port <= 65535;
    const bool connected =
        viaProxy ? proxyPortValid && SockConnectExisting(connection_, proxy.server,
                                                         static_cast<uint16_t>(proxy.port))
                 : SockConnectExisting(connection_, host_, split.port);
    if (!connected) {
        platform::TraceRaw("Initial Connect Failed");
        return connectFailure;
    }
    if (split.secure) {
        // TLS, and the tunnel when there is a proxy, is set up before any request byte is sent.
        if (const auto failure = StartSecure(httpRequest, split)) {
            return failure;
        }
    }
    // A request cut short would be a different request: send all of it or fail.
    size_t sent = 0;
    // Short sends are resumed from where they stopped; a send of 0 or less fails the request.
    while (sent < request.size()) {
        const int n =
            SockSend(kSockNoTimeout, connection_, request.data() + sent, request.size() - sent);
        if (n <= 0) {
            platform::TraceRaw("Send of Header Failed");
            return kHttpBadRequest;
        }
        sent += static_cast<size_t>(n);
    }
    return std::nullopt;
}

std::optional<HttpResult> CHTTP::StartSecure(const HttpRequest& request, const HttpAddress& split) {
    if (request.proxy.Enabled()) {
        // Through a proxy, TLS runs inside a CONNECT tunnel to split.host and split.port; the
        // proxy's own refusals map to proxy results.
        switch (OpenProxyTunnel(connection_, split.host, split.port, request.proxy,
                                request.headerTimeout)) {
            case TunnelResult::kOpen:
                break;
            case TunnelResult::kProxyAuthRequired:
                return kHttpProxyAuthRequired;
            case TunnelResult::kUnauthorized:  // the proxy's 401 (a wrong login), not the server's
            case TunnelResult::kRefused:
                return kHttpProxyFailed;
        }
    }
    if (SockStartTls(request.headerTimeout, connection_, split.host, request.tls.get(),
                     split.port)) {
        return std::nullopt;
    }
    platform::TraceRaw("Secure Connect Failed");
    // A rejected certificate and a cancel (ECANCELED) are told apart from any other handshake
    // failure.
    switch (connection_.lastError) {
        case kSockErrorCertificate:
            return kHttpCertificateFailed;
        case ECANCELED:
            return kHttpNotConnected;
        default:
            return kHttpSecureConnectionFailed;
    }
}

HttpResult CHTTP::ReadResponseHeader(HttpResponseHeader& header, int headerTimeout,
                                     std::string* headerText) {
    char buffer[kHeaderReadLimit + 1];
    size_t headerBytes = 0;
    for (int lines = 0;; ++lines) {
        const int n = SockReadLine(connection_, buffer, kHeaderReadLimit, headerTimeout);
        if (n <= 0) {
            // The code treats EMSGSIZE from the line reader as an overlong line, which fails the
            // header. Any other end leaves the result to HttpResponseHeader, based on the lines it
            // already took.
            const bool overlong = connection_.lastError == EMSGSIZE;
            // The header broke off: its result stands, but what follows on this connection
            // is no longer known to be body.
            SockClose(connection_);
            return overlong ? kHttpBadRequest : header.End();
        }
        const std::string_view line = WithoutLineEnd(std::string_view(buffer, n));
        headerBytes += line.size();
        if (line.size() > kMaxHeaderLine ||
            (!line.empty() && (lines == kMaxHeaderLines || headerBytes > kMaxHeaderBytes))) {
            SockClose(connection_);
            return kHttpBadRequest;
        }
        if (headerText != nullptr) {
            *headerText += std::string(line) + "\r\n";
        }
        // TakeLine yields a result once the header has decided the outcome; until then reading
        // goes on.
        if (const auto result = header.TakeLine(line)) {
            return *result;
        }
    }
}

int CHTTP::Read(void* buffer, int size, int timeoutSeconds) {
    // A negative size fails here rather than being cast to a huge size_t.
    if (connection_.connected.load() != 0 && size >= 0) {
        if (SockReceiveAll(static_cast<size_t>(size), buffer, connection_, timeoutSeconds)) {
            closed_ = 0;
            return size;
        }
        SockClose(connection_);
    }
    closed_ = 1;
    return 0;
}

int CHTTP::ReadUpTo(void* buffer, int size, int timeoutSeconds) {
    auto* out = static_cast<char*>(buffer);
    int done = 0;
    // A receive of 0 or less stops the loop, and so does a connection that was closed, for example
    // by Cancel.
    while (size > 0 && done < size && connection_.connected.load() != 0) {
        const int got =
            SockReceive(timeoutSeconds, connection_, out + done, static_cast<size_t>(size - done));
        if (got <= 0) {
            break;
        }
        done += got;
    }
    // Only a full read is a success. A short one closes the connection but still returns what
    // arrived, e.g. 3000 of 4096. A zero size with a buffer counts as a full read.
    if (done == size && size >= 0 && buffer != nullptr) {
        closed_ = 0;
        return done;
    }
    SockClose(connection_);
    closed_ = 1;
    return done;
}

int CHTTP::ReceiveSome(void* buffer, int size, int timeoutSeconds, bool waitForData) {
    // A zero size or a null buffer gives 0, which Moved handles as a break and closes the
    // connection.
    const int got = size > 0 && buffer != nullptr
                        ? SockReceive(timeoutSeconds, connection_, buffer,
                                      static_cast<size_t>(size), waitForData)
                        : 0;
    return Moved(got);
}

bool CHTTP::CanSpliceBody() const {
    // Body bytes the header read took along wait on the connection and go into the pipe
    // first; whether the socket's bytes are plain is the socket layer's to say.
    return SockCanSplice(connection_);
}

int CHTTP::SpliceUpTo(int pipeFd, int size, int timeoutSeconds, bool waitForData) {
    const int moved = size > 0 && CanSpliceBody()
                          ? SockSpliceToPipe(timeoutSeconds, connection_, pipeFd,
                                             static_cast<size_t>(size), waitForData)
                          : 0;
    return Moved(moved);
}

int CHTTP::Moved(int count) {
    // -1 means nothing could move without waiting: closed_ and the connection stay as they are.
    if (count < 0) {
        return -1;
    }
    if (count > 0) {
        closed_ = 0;
        return count;
    }
    // A count of 0 is a break: the connection is closed and reported closed, as after a failed
    // Read.
    SockClose(connection_);
    closed_ = 1;
    return 0;
}

void CHTTP::Cancel() {
    {
        std::lock_guard lock(cancelMutex_);
        // The flags are set under the lock, so a ConnectAndSend that has not yet created its
        // socket sees cancelRequested_ and stops.
        closed_ = 1;
        cancelRequested_ = 1;
    }
    SockClose(connection_);
}

void CHTTP::CancelForGood() {
    {
        std::lock_guard lock(cancelMutex_);
        // Set before Cancel, so every later OpenRequest copies it into closed_ and
        // cancelRequested_ and fails at once.
        cancelledForGood_ = 1;
    }
    Cancel();
}

bool CHTTP::ReadChunkSize(uint64_t& size) {
    if (connection_.connected.load() == 0) {
        return false;
    }
    char buffer[kChunkLineLimit + 1];
    const int n = SockReadLine(connection_, buffer, kChunkLineLimit, kChunkTimeoutSeconds);
    // A failed read (n of 0 or less) is parsed as an empty line, which the header says yields
    // false.
    const auto parsed = ParseChunkSizeLine(std::string_view(buffer, n > 0 ? n : 0));
    if (!parsed) {
        return false;
    }
    size = *parsed;
    return true;
}

bool CHTTP::ReadChunk(void* buffer, uint64_t size) {
    if (!ReadChunkData(buffer, size)) {
        return false;
    }
    EndChunk();
    return true;
}

bool CHTTP::ReadChunkData(void* buffer, uint64_t size) {
    // A null buffer is accepted only for an empty chunk.
    if (buffer == nullptr && size != 0) {
        return false;
    }
    auto* out = static_cast<char*>(buffer);
    for (uint64_t done = 0; done < size;) {
        // The cast is within range because a piece is at most 4096 bytes, even for a 64-bit chunk
        // size. The inner loop fills each piece across short receives and fails on any receive of
        // 0 or less.
        const size_t piece = static_cast<size_t>(std::min<uint64_t>(kChunkPiece, size - done));
        for (size_t got = 0; got < piece;) {
            const int n =
                SockReceive(kChunkTimeoutSeconds, connection_, out + done + got, piece - got);
            if (n <= 0) {
                return false;
            }
            got += static_cast<size_t>(n);
        }
        done += piece;
    }
    return true;
}

void CHTTP::EndChunk() {
    if (connection_.connected.load() != 0) {
        char lineEnd[kChunkEndLimit + 1];
        // Reads the line end after the chunk data. Neither this read nor the probe is checked, and
        // EndChunk reports nothing.
        SockReadLine(connection_, lineEnd, kChunkEndLimit, 0);
        SockProbe(kChunkTimeoutSeconds, connection_);
    }
}

}  // namespace lumio
