#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/settings/proxy_config.h"
#include "net/socket_connection.h"

// A byte tunnel through the HTTP proxy ("CONNECT host:port"), over which TLS then runs end to
// end: the proxy sees neither the request nor the reply.
namespace lumio {

enum class TunnelResult {
    kOpen,               // 2xx and the end of the reply header: the tunnel carries our bytes
    kProxyAuthRequired,  // 407
    kUnauthorized,       // 401 (tinyproxy's answer to a wrong password)
    kRefused,            // any other answer, a malformed or overlong reply, or a break-off
};

// Header lines (status line included) a reply may have before it is refused.
constexpr int kMaxConnectReplyLines = 100;

// Classifies a proxy's reply to CONNECT, fed line by line without line ends.
class ConnectReply {
public:
    // The result once it is decided; nullopt while more lines are wanted.
    std::optional<TunnelResult> TakeLine(std::string_view line);

private:
    std::optional<TunnelResult> TakeStatusLine(std::string_view line);

    bool open_ = false;  // a 2xx status line was seen
    int lines_ = 0;
};

// The CONNECT request for host:port, with the proxy's Basic authorisation when it has a login.
// Empty when host holds a blank or a control character.
std::string BuildConnectRequest(const std::string& host, uint16_t port, const ProxyConfig& proxy);

// Sends CONNECT on rec, already connected to the proxy, and reads the reply with
// timeoutSeconds for each receive. Anything but kOpen closes the record, so nothing else is read
// as tunnel data.
TunnelResult OpenProxyTunnel(SocketConnection& rec, const std::string& host, uint16_t port,
                             const ProxyConfig& proxy, int timeoutSeconds);

}  // namespace lumio
