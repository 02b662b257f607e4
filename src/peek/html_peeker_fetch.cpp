// The page fetch that runs on the peeker's own thread: one GET for the page, the response
// header, the body (gzip with a length, or chunked as it stands), the page text, ParsePage.

#include <optional>

#include "core/proxy_config.h"
#include "peek/html_peeker.h"
#include "peek/page_fetch.h"

namespace lumio {
namespace {

constexpr int kReadTimeoutSeconds = 10000;
constexpr int kHeaderLineLimit = 4096;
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

// One line without its line end; nullopt when the read failed or the line did not fit.
std::optional<std::string> ReadLine(SocketConnection& connection, int limit) {
    std::string buffer(static_cast<std::size_t>(limit) + 1, '\0');
    const int stored = SockReadLine(connection, buffer.data(), limit, kReadTimeoutSeconds);
    if (stored <= 0 || stored >= limit) {
        return std::nullopt;
    }
    buffer.resize(static_cast<std::size_t>(stored));
    while (!buffer.empty() && (buffer.back() == '\n' || buffer.back() == '\r')) {
        buffer.pop_back();
    }
    return buffer;
}

// The header lines joined with "\r\n" and lower-cased; ends at the empty line or at a failed
// read. An over-long line fails the whole header.
std::optional<std::string> ReadHeader(SocketConnection& connection) {
    std::string header;
    for (;;) {
        std::string buffer(kHeaderLineLimit + 1, '\0');
        const int stored =
            SockReadLine(connection, buffer.data(), kHeaderLineLimit, kReadTimeoutSeconds);
        if (stored >= kHeaderLineLimit) {
            return std::nullopt;
        }
        if (stored <= 0) {
            break;
        }
        buffer.resize(static_cast<std::size_t>(stored));
        while (!buffer.empty() && (buffer.back() == '\n' || buffer.back() == '\r')) {
            buffer.pop_back();
        }
        if (buffer.empty()) {
            break;
        }
        if (!header.empty()) {
            header += "\r\n";
        }
        for (char c : buffer) {
            header += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        }
    }
    return header;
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
        const std::optional<std::string> line = ReadLine(connection, kChunkSizeLineLimit);
        uint64_t size = 0;
        if (!line || !peek::ParseChunkSize(*line, size)) {
            return std::nullopt;
        }
        if (size == 0) {
            return body;
        }
        if (size > peek::kMaxPageBytes - body.size()) {
            return std::nullopt;
        }
        if (!ReceiveInto(connection, size, body, cancelRequested) ||
            !ReadLine(connection, kChunkEndLineLimit)) {
            return std::nullopt;
        }
        SockProbe(kReadTimeoutSeconds, connection);
    }
}

}  // namespace

void CHTMLPeeker::FetchAndParse() {
    const ProxyConfig proxy = GetProxyConfig();
    const bool viaProxy = proxy.useProxy == 1;
    const peek::PageAddress page = peek::SplitPageAddress(pageAddress);

    if (cancelRequested != 0) {
        return;
    }
    const std::string request = peek::BuildPageRequest(page, proxy);

    // The socket is made before the last cancel test, so a Cancel that closes it from now on
    // also fails the connect (SockConnectExisting never makes a new one).
    if (!SockCreate(connection) || cancelRequested != 0) {
        return;
    }
    if (viaProxy) {
        if (proxy.port < 1 || proxy.port > 65535 ||
            !SockConnectExisting(connection, proxy.server, static_cast<uint16_t>(proxy.port))) {
            proxyConnected = 0;
            return;
        }
        proxyConnected = 1;
    } else {
        const peek::HostPort target = peek::SplitHostPort(page.host);
        if (!target.valid || target.name.empty() ||
            !SockConnectExisting(connection, target.name, target.port)) {
            return;
        }
    }

    if (cancelRequested != 0 || !SendAll(connection, request)) {
        return;
    }
    const std::optional<std::string> header = ReadHeader(connection);
    if (!header || header->empty()) {
        return;
    }
    const peek::BodyFraming framing = peek::ReadBodyFraming(*header);
    std::optional<std::string> body;
    if (framing.kind == peek::BodyKind::Length) {
        body = ReadLengthBody(connection, framing.length, cancelRequested);
    } else if (framing.kind == peek::BodyKind::Chunked) {
        body = ReadChunkedBody(connection, cancelRequested);
    }
    SockClose(connection);
    if (!body) {
        return;
    }
    std::string text = peek::DecodePageText(*body);
    body.reset();
    if (text.empty() || cancelRequested != 0) {
        return;
    }
    ParsePage(text);
}

}  // namespace lumio
