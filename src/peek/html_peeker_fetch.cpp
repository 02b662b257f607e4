// The page fetch that runs on the peeker's own thread: one GET for the page, the response
// header, the body (gzip with a length, or chunked as it stands), the page text.

#include <cerrno>
#include <optional>

#include "net/proxy_tunnel.h"
#include "peek/html_peeker.h"
#include "peek/page_fetch.h"
#include "peek/text_search.h"

namespace lumio {
namespace {

constexpr int kReadTimeoutSeconds = 10000;
constexpr int kHeaderLineLimit = 4096;
constexpr int kHeaderLinesLimit = 100;
constexpr std::size_t kHeaderBytesLimit = 64 * 1024;
constexpr int kChunkSizeLineLimit = 1024;
constexpr int kChunkEndLineLimit = 16;
constexpr std::size_t kPieceBytes = 4096;

bool SendAll(SocketConnection& connection, const std::string& request) {
    std::size_t sent = 0;
    while (sent < request.size()) {
        const int n =
            SockSend(kSockNoTimeout, connection, request.data() + sent, request.size() - sent);
        if (n <= 0) {
            return false;
        }
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

enum class LineRead { kLine, kFailed, kTooLong };

// One line without its line end. A line that fills the buffer counts as too long.
LineRead ReadLine(SocketConnection& connection, int limit, std::string& line) {
    line.assign(static_cast<std::size_t>(limit) + 1, '\0');
    const int stored = SockReadLine(connection, line.data(), limit, kReadTimeoutSeconds);
    if (stored <= 0) {
        return LineRead::kFailed;
    }
    if (stored >= limit) {
        return LineRead::kTooLong;
    }
    line.resize(static_cast<std::size_t>(stored));
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
        line.pop_back();
    }
    return LineRead::kLine;
}

// The header lines joined with "\r\n" and lower-cased; ends at the empty line or at a failed
// read. An over-long line fails the whole header, and so does a header over its own bounds: a
// server must not grow it for the whole page wait.
std::optional<std::string> ReadHeader(SocketConnection& connection) {
    std::string header;
    std::string line;
    for (int lines = 0;; ++lines) {
        const LineRead result = ReadLine(connection, kHeaderLineLimit, line);
        if (result == LineRead::kTooLong) {
            return std::nullopt;
        }
        if (result == LineRead::kLine && !line.empty() &&
            (lines == kHeaderLinesLimit || header.size() + line.size() > kHeaderBytesLimit)) {
            return std::nullopt;
        }
        if (result == LineRead::kFailed || line.empty()) {
            return header;
        }
        if (!header.empty()) {
            header += "\r\n";
        }
        header += peek::AsciiLower(line);
    }
}

// Appends size bytes read in pieces; false on a failed read or a cancel.
bool ReceiveInto(SocketConnection& connection, uint64_t size, std::string& body,
                 const std::atomic<int32_t>& cancelRequested) {
    while (size > 0) {
        if (cancelRequested != 0) {
            return false;
        }
        const std::size_t piece = size < kPieceBytes ? static_cast<std::size_t>(size) : kPieceBytes;
        const std::size_t at = body.size();
        body.resize(at + piece);
        if (!SockReceiveAll(piece, body.data() + at, connection, kReadTimeoutSeconds)) {
            SockClose(connection);
            return false;
        }
        size -= piece;
    }
    return true;
}

std::optional<std::string> ReadLengthBody(SocketConnection& connection, uint64_t length,
                                          const std::atomic<int32_t>& cancelRequested) {
    if (length > peek::kMaxPageBytes) {
        return std::nullopt;
    }
    std::string compressed;
    compressed.reserve(static_cast<std::size_t>(length));
    if (!ReceiveInto(connection, length, compressed, cancelRequested)) {
        return std::nullopt;
    }
    std::string body;
    if (!peek::GunzipPage(compressed, body)) {
        return std::nullopt;
    }
    return body;
}

std::optional<std::string> ReadChunkedBody(SocketConnection& connection,
                                           const std::atomic<int32_t>& cancelRequested) {
    std::string body;
    for (;;) {
        if (cancelRequested != 0) {
            return std::nullopt;
        }
        std::string line;
        uint64_t size = 0;
        if (ReadLine(connection, kChunkSizeLineLimit, line) != LineRead::kLine ||
            !peek::ParseChunkSize(line, size)) {
            return std::nullopt;
        }
        if (size == 0) {
            return body;
        }
        if (size > peek::kMaxPageBytes - body.size()) {
            return std::nullopt;
        }
        if (!ReceiveInto(connection, size, body, cancelRequested) ||
            ReadLine(connection, kChunkEndLineLimit, line) != LineRead::kLine) {
            return std::nullopt;
        }
        SockProbe(kReadTimeoutSeconds, connection);
    }
}

// TLS to the page server, through the proxy's tunnel when there is a proxy. A tunnel the proxy
// refuses is a proxy failure; a refused handshake is kept for the result (a cancel is none).
bool StartSecure(PageFetch& fetch, const peek::HostPort& target) {
    SocketConnection& connection = fetch.connection;
    if (fetch.proxy.Enabled() && OpenProxyTunnel(connection, target.name, target.port, fetch.proxy,
                                                 kReadTimeoutSeconds) != TunnelResult::kOpen) {
        fetch.proxyConnected = 0;
        return false;
    }
    if (SockStartTls(kReadTimeoutSeconds, connection, target.name)) {
        return true;
    }
    if (connection.lastError == kSockErrorCertificate) {
        fetch.secureFailure = kPeekCertificateFailed;
    } else if (connection.lastError != ECANCELED) {
        fetch.secureFailure = kPeekSecureConnectionFailed;
    }
    return false;
}

}  // namespace

void FetchPage(PageFetch& fetch) {
    SocketConnection& connection = fetch.connection;
    const ProxyConfig& proxy = fetch.proxy;
    const bool viaProxy = proxy.Enabled();
    const peek::PageAddress page = peek::SplitPageAddress(fetch.pageAddress);

    if (fetch.cancelRequested != 0) {
        return;
    }
    const std::string request = peek::BuildPageRequest(page, proxy);

    // The socket is made before the last cancel test, so a Cancel that closes it from now on
    // also fails the connect (SockConnectExisting never makes a new one).
    if (!SockCreate(connection) || fetch.cancelRequested != 0) {
        return;
    }
    const peek::HostPort target = peek::SplitHostPort(page.host, page.secure ? 443 : 80);
    if (viaProxy) {
        if (proxy.port < 1 || proxy.port > 65535 ||
            !SockConnectExisting(connection, proxy.server, static_cast<uint16_t>(proxy.port))) {
            fetch.proxyConnected = 0;
            return;
        }
        fetch.proxyConnected = 1;
    } else if (!target.valid || target.name.empty() ||
               !SockConnectExisting(connection, target.name, target.port)) {
        return;
    }
    if (page.secure && (!target.valid || target.name.empty() || !StartSecure(fetch, target))) {
        return;
    }

    if (fetch.cancelRequested != 0 || !SendAll(connection, request)) {
        return;
    }
    const std::optional<std::string> header = ReadHeader(connection);
    if (!header || header->empty()) {
        return;
    }
    const peek::BodyFraming framing = peek::ReadBodyFraming(*header);
    std::optional<std::string> body;
    if (framing.kind == peek::BodyKind::Length) {
        body = ReadLengthBody(connection, framing.length, fetch.cancelRequested);
    } else if (framing.kind == peek::BodyKind::Chunked) {
        body = ReadChunkedBody(connection, fetch.cancelRequested);
    }
    SockClose(connection);
    if (!body || fetch.cancelRequested != 0) {
        return;
    }
    fetch.page = peek::DecodePageText(*body);
}

}  // namespace lumio
