#include "net/http_request.h"

#include "net/base64.h"
#include "net/proxy_login.h"

namespace lumio {

namespace {

constexpr char kUserAgent[] = "Mozilla/4.0 (compatible; MSIE 5.00; Windows 98)";

bool IsControl(char c) {
    const auto byte = static_cast<unsigned char>(c);
    // Tab is allowed; DEL and every other byte below 0x20 count as control, so a bare LF is
    // refused as well.
    return (byte < 0x20 && c != '\t') || byte == 0x7F;
}

struct LayoutRules {
    std::string_view lineEnd;
    bool askedRange;  // false: "bytes= 0-" whatever was asked
    bool userAgent;
    std::string_view connection;  // no Connection line when empty
    std::string_view tail;        // after the blank line
};

LayoutRules RulesOf(HttpRequestLayout layout) {
    switch (layout) {
        case HttpRequestLayout::kPage:
            // kPage uses LF line ends, the fixed range and an extra LF after the blank line.
            // kUpdateQuery uses LF and "Connection: close". kMedia falls through to CR LF, the
            // asked range, the User-Agent and Keep-Alive.
            return {"\n", false, false, "", "\n"};
        case HttpRequestLayout::kUpdateQuery:
            return {"\n", false, false, "close", ""};
        case HttpRequestLayout::kMedia:
            break;
    }
    return {"\r\n", true, true, "Keep-Alive", ""};
}

std::string WithoutControls(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (!IsControl(c)) {
            out += c;
        }
    }
    return out;
}

}  // namespace

std::string BasicCredentials(const std::string& user, const std::string& password) {
    const std::string plain = user + ":" + password;
    std::string encoded;
    // The capacity is the encoded length of the largest allowed login, so encoding cannot fail
    // within the limit. A longer login gives an empty string, and the header then carries nothing
    // after "Basic ".
    if (plain.size() > kMaxBasicLoginBytes ||
        !Base64Encode(plain, Base64EncodedLength(kMaxBasicLoginBytes), encoded)) {
        return {};
    }
    return encoded;
}

bool IsHeaderBlock(std::string_view text) {
    size_t lineStart = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            // Every line must be non-empty and end in CR LF. "A: b\r\n" passes; a lone "\r\n", a
            // bare CR, or text without a final CR LF fails. Empty text passes, since lineStart
            // stays 0.
            if (i + 1 >= text.size() || text[i + 1] != '\n' || i == lineStart) {
                return false;
            }
            ++i;
            lineStart = i + 1;
        } else if (IsControl(text[i])) {
            return false;
        }
    }
    return lineStart == text.size();
}

std::string BuildHttpRequest(const HttpAddress& address, const ProxyConfig& proxy,
                             const HttpRequestOptions& options) {
    const LayoutRules rules = RulesOf(options.layout);
    const std::string end(rules.lineEnd);
    const uint16_t defaultPort = address.secure ? 443 : 80;
    // The port is written only when it differs from the scheme's default: port 8080 gives
    // "host:8080", while port 443 on https gives just the host.
    const std::string hostWithPort = address.port == defaultPort
                                         ? address.host
                                         : address.host + ":" + std::to_string(address.port);
    // A secure request goes through the proxy's tunnel: the origin form, and the proxy login
    // stays with the CONNECT rather than travel to the server.
    const bool viaProxy = proxy.Enabled() && !address.secure;
    std::string request;
    if (viaProxy) {
        request += "GET http://" + hostWithPort + address.path + " HTTP/1.1" + end;
    } else {
        request += "GET " + address.path + " HTTP/1.1" + end;
    }
    request += "Host: " + hostWithPort + end;
    request += "Accept: */*" + end;
    if (!options.cookie.empty()) {
        request += "Cookie: " + WithoutControls(options.cookie) + end;
    }
    if (!options.user.empty() || !options.password.empty()) {
        request += "Authorization: Basic " + BasicCredentials(options.user, options.password) + end;
    }
    if (viaProxy && proxy.SendsLogin()) {
        request +=
            "Proxy-Authorization: Basic " + BasicCredentials(proxy.user, proxy.password) + "\r\n";
    }
    if (rules.askedRange) {
        request += "Range: bytes=" + std::to_string(options.rangeStart) + "-" +
                   (options.rangeEnd != 0 ? std::to_string(options.rangeEnd) : std::string()) + end;
    } else {
        request += "Range: bytes= 0-" + end;
    }
    if (rules.askedRange && !options.ifRange.empty()) {
        request += "If-Range: " + WithoutControls(options.ifRange) + end;
    }
    if (rules.userAgent) {
        request += std::string("User-Agent: ") + kUserAgent + end;
    }
    request += "Pragma: no-cache" + end;
    request += "Cache-Control: no-cache" + end;
    // Appended verbatim; OpenRequest refuses extra headers that fail IsHeaderBlock, so each of
    // these lines already ends in CR LF.
    request += options.extraHeaders;
    if (!rules.connection.empty()) {
        request += "Connection: " + std::string(rules.connection) + end;
    }
    // The empty line ends the header; only the layout's tail follows it.
    request += end;
    request += rules.tail;
    return request;
}

}  // namespace lumio
