#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <memory>

#include "core/settings/proxy_config.h"
#include "net/http_address.h"
#include "net/tls_session.h"

namespace lumio {

// How the request text is laid out. kMedia is the download client's: CR LF line ends, the
// asked range, User-Agent and "Connection: Keep-Alive". The page fetch and the update query
// keep the older layout servers have seen from them: line feeds alone (the Proxy-Authorization
// line alone ends in CR LF), "Range: bytes= 0-" whatever the range, no User-Agent; the page
// request ends with one more line feed after its blank line, the update query has
// "Connection: close".
enum class HttpRequestLayout { kMedia, kPage, kUpdateQuery };

// What one ranged GET carries besides the address and the proxy settings.
struct HttpRequestOptions {
    uint64_t rangeStart = 0;
    uint64_t rangeEnd = 0;  // 0: up to the end
    std::string user{};     // origin credentials; Authorization is sent when either is set
    std::string password{};
    std::string extraHeaders{};  // complete lines, each ended by CR LF
    std::string cookie{};        // no Cookie header when empty
    // A validator that makes the range conditional (If-Range, media layout only): the server
    // sends the asked range only while the file still matches it, else the whole new file.
    std::string ifRange{};
    HttpRequestLayout layout = HttpRequestLayout::kMedia;
};

// One request of the download client: where it goes, the way there, and what it carries.
struct HttpRequest {
    std::string address{};  // must contain "http://" or "https://"
    ProxyConfig proxy{};
    HttpRequestOptions options{};
    int headerTimeout = 120;  // seconds allowed for each byte of the response header
    // For "https://": the context the connections of one download share; without one the
    // connection makes its own.
    std::shared_ptr<const TlsContext> tls{};
    // Whether the reply keeps the header's lines as they came (HttpReply::header).
    bool keepHeader = false;
};

// "user:password" in Base64 for a Basic authorisation header; empty when the text is too long
// for the header buffer.
std::string BasicCredentials(const std::string& user, const std::string& password);

// True when text is a run of non-empty header lines, each ended by CR LF, without any other
// control character than tab: the only form of extra headers that cannot end the request
// early or smuggle in a second one.
bool IsHeaderBlock(std::string_view text);

// The request text in the options' layout: request line (absolute form through a proxy, unless
// the address is secure), Host (with the port unless it is the scheme's default), Accept,
// Cookie, Authorization, Proxy-Authorization, Range (always), If-Range (when given), User-Agent,
// Pragma, Cache-Control,
// the extra headers, Connection, and the blank line. Control characters in the cookie are
// dropped so that it cannot add header lines.
std::string BuildHttpRequest(const HttpAddress& address, const ProxyConfig& proxy,
                             const HttpRequestOptions& options);

}  // namespace lumio
