/*
 * Opens a byte tunnel through an HTTP proxy. BuildConnectRequest writes the CONNECT request, and
 * OpenProxyTunnel sends it with as many SockSend calls as it takes. ReadReply then reads lines
 * with SockReadLine and feeds them to ConnectReply until it decides. A 2xx status line only marks
 * the tunnel open, and the empty line that ends the reply returns kOpen. Every other result closes
 * the socket.
 */
#include "net/proxy_tunnel.h"

#include <algorithm>

#include "net/http_request.h"
#include "net/wire_text.h"

namespace lumio {

namespace {

constexpr size_t kMaxReplyLine = 4096;
// The longest line with its CR LF; the reader gives up on a line once this much has come.
constexpr int kReplyReadLimit = static_cast<int>(kMaxReplyLine) + 2;

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// "HTTP/<version> <three digits>" followed by a blank or the end; the code, or nullopt.
std::optional<int> StatusCode(std::string_view line) {
    if (line.substr(0, 5) != "HTTP/") {
        return std::nullopt;
    }
    const size_t space = line.find(' ');
    if (space == std::string_view::npos || line.size() < space + 4) {
        return std::nullopt;
    }
    const std::string_view code = line.substr(space + 1, 3);
    if (!std::all_of(code.begin(), code.end(), IsDigit)) {
        return std::nullopt;
    }
    // The code must end at a blank or at the line's end: in "HTTP/1.1 2000" the character after
    // "200" is '0', so the result is nullopt.
    if (line.size() > space + 4 && line[space + 4] != ' ') {
        return std::nullopt;
    }
    return (code[0] - '0') * 100 + (code[1] - '0') * 10 + (code[2] - '0');
}

TunnelResult ReadReply(SocketConnection& rec, int timeoutSeconds) {
    ConnectReply reply;
    // One byte more than the read limit, for the terminating NUL that SockReadLine writes after
    // the line.
    char buffer[kReplyReadLimit + 1];
    for (;;) {
        const int n = SockReadLine(rec, buffer, kReplyReadLimit, timeoutSeconds);
        // Covers break-off, time-out, and a line too long for the limit, for which SockReadLine
        // returns 0.
        if (n <= 0) {
            return TunnelResult::kRefused;
        }
        const std::string_view line = WithoutLineEnd(std::string_view(buffer, n));
        if (line.size() > kMaxReplyLine) {
            return TunnelResult::kRefused;
        }
        if (const auto result = reply.TakeLine(line)) {
            return *result;
        }
    }
}

}  // namespace

std::optional<TunnelResult> ConnectReply::TakeLine(std::string_view line) {
    // The status line counts too, so the 101st line refuses a reply that never ends its header.
    if (++lines_ > kMaxConnectReplyLines) {
        return TunnelResult::kRefused;
    }
    if (!open_) {
        return TakeStatusLine(line);
    }
    if (line.empty()) {
        return TunnelResult::kOpen;
    }
    return std::nullopt;  // header fields of a tunnel reply decide nothing
}

std::optional<TunnelResult> ConnectReply::TakeStatusLine(std::string_view line) {
    const auto code = StatusCode(line);
    if (!code) {
        return TunnelResult::kRefused;
    }
    if (*code >= 200 && *code <= 299) {
        open_ = true;
        return std::nullopt;
    }
    if (*code == 407) {
        return TunnelResult::kProxyAuthRequired;
    }
    if (*code == 401) {
        return TunnelResult::kUnauthorized;
    }
    return TunnelResult::kRefused;
}

std::string BuildConnectRequest(const std::string& host, uint16_t port, const ProxyConfig& proxy) {
    if (!IsPlausibleHostName(host)) {
        return {};
    }
    const std::string authority = host + ":" + std::to_string(port);
    std::string request = "CONNECT " + authority + " HTTP/1.1\r\n";
    request += "Host: " + authority + "\r\n";
    if (proxy.SendsLogin()) {
        request +=
            "Proxy-Authorization: Basic " + BasicCredentials(proxy.user, proxy.password) + "\r\n";
    }
    request += "\r\n";
    return request;
}

TunnelResult OpenProxyTunnel(SocketConnection& rec, const std::string& host, uint16_t port,
                             const ProxyConfig& proxy, int timeoutSeconds) {
    const std::string request = BuildConnectRequest(host, port, proxy);
    // An empty request, from a host BuildConnectRequest refused, counts as not sent and ends in
    // kRefused.
    bool sent = !request.empty();
    // A partial send leaves the rest for the next call. A result of 0 or less stops the loop, and
    // max keeps done from going down.
    for (size_t done = 0; sent && done < request.size();) {
        const int n = SockSend(timeoutSeconds, rec, request.data() + done, request.size() - done);
        sent = n > 0;
        done += static_cast<size_t>(std::max(n, 0));
    }
    const TunnelResult result = sent ? ReadReply(rec, timeoutSeconds) : TunnelResult::kRefused;
    if (result != TunnelResult::kOpen) {
        SockClose(rec);
    }
    return result;
}

}  // namespace lumio
