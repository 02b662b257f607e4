#include "peek/page_fetch.h"

#include "core/files/gzip_inflater.h"
#include "core/lang/lang_text.h"
#include "core/lang/text_trim.h"

#include <limits>

#include "net/base64.h"
#include "net/wire_text.h"

namespace lumio::peek {
namespace {

constexpr std::string_view kScheme = "http://";
constexpr std::string_view kSecureScheme = "https://";

bool IsHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

unsigned HexValue(char c) {
    if (c >= '0' && c <= '9') {
        return static_cast<unsigned>(c - '0');
    }
    if (c >= 'a' && c <= 'f') {
        return static_cast<unsigned>(c - 'a' + 10);
    }
    return static_cast<unsigned>(c - 'A' + 10);
}

}  // namespace

PageAddress SplitPageAddress(std::string_view address) {
    PageAddress out;
    const std::size_t plain = address.find(kScheme);
    const std::size_t secure = address.find(kSecureScheme);
    if (plain == std::string_view::npos && secure == std::string_view::npos) {
        return out;
    }
    const bool isSecure = secure < plain;
    const std::size_t hostStart = isSecure ? secure + kSecureScheme.size() : plain + kScheme.size();
    const std::size_t slash = address.find('/', hostStart);
    if (slash == std::string_view::npos) {
        return out;
    }
    const std::string_view host = address.substr(hostStart, slash - hostStart);
    for (char c : host) {
        if (IsUnsafeOnWire(c)) {
            return out;  // a host that would change the request: no fetch at all
        }
    }
    out.host = std::string(host);
    out.secure = isSecure;
    // Page addresses can come from other pages; nothing in them may end or add a request line.
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (char c : address.substr(slash)) {
        if (IsUnsafeOnWire(c)) {
            const auto byte = static_cast<unsigned char>(c);
            out.path += '%';
            out.path += kHex[byte >> 4];
            out.path += kHex[byte & 15];
        } else {
            out.path += c;
        }
    }
    return out;
}

HostPort SplitHostPort(std::string_view host, uint16_t defaultPort) {
    HostPort out;
    out.port = defaultPort;
    const std::size_t colon = host.rfind(':');
    if (colon == std::string_view::npos) {
        out.name = std::string(host);
        return out;
    }
    out.name = std::string(host.substr(0, colon));
    const std::string_view digits = host.substr(colon + 1);
    uint32_t port = 0;
    for (char c : digits) {
        if (c < '0' || c > '9' || port > 65535) {
            out.valid = false;
            return out;
        }
        port = port * 10 + static_cast<uint32_t>(c - '0');
    }
    if (digits.empty()) {
        return out;  // "host:" means the default port, as browsers read it
    }
    out.valid = port >= 1 && port <= 65535;
    out.port = static_cast<uint16_t>(port);
    return out;
}

std::string BuildPageRequest(const PageAddress& page, const ProxyConfig& proxy) {
    const bool viaProxy = proxy.Enabled() && !page.secure;
    std::string request = viaProxy ? "GET http://" + page.host + page.path + " HTTP/1.1\n"
                                   : "GET " + page.path + " HTTP/1.1\n";
    request += "Host: " + page.host + "\n";
    request += "Accept: */*\n";
    if (viaProxy && proxy.SendsLogin()) {
        const std::string credentials = proxy.user + ":" + proxy.password;
        std::string encoded;
        Base64Encode(credentials, Base64EncodedLength(credentials.size()), encoded);
        request += "Proxy-Authorization: Basic " + encoded + "\r\n";
    }
    request += "Range: bytes= 0-\n";
    request += "Pragma: no-cache\n";
    request += "Cache-Control: no-cache\n";
    request += "\n\n";
    return request;
}

BodyFraming ReadBodyFraming(std::string_view lowerHeader) {
    BodyFraming framing;
    constexpr std::string_view kLength = "content-length: ";
    const std::size_t length = lowerHeader.find(kLength);
    if (length != std::string_view::npos) {
        framing.kind = BodyKind::Length;
        std::string_view value = lowerHeader.substr(length + kLength.size());
        while (!value.empty() && IsBlank(value.front())) {
            value.remove_prefix(1);
        }
        uint64_t n = 0;
        for (char c : value) {
            if (c < '0' || c > '9') {
                break;
            }
            if (n > (std::numeric_limits<uint64_t>::max() - 9) / 10) {
                n = std::numeric_limits<uint64_t>::max();  // fails the size bound later
                break;
            }
            n = n * 10 + static_cast<uint64_t>(c - '0');
        }
        framing.length = n;
        return framing;
    }
    if (lowerHeader.find("transfer-encoding: chunked") != std::string_view::npos ||
        lowerHeader.find("transfer-encoding:  chunked") != std::string_view::npos) {
        framing.kind = BodyKind::Chunked;
    }
    return framing;
}

bool ParseChunkSize(std::string_view line, uint64_t& size) {
    line = TrimTrailingBlanks(line);
    if (line.empty() || !IsHexDigit(line.front())) {
        return false;
    }
    uint64_t value = 0;
    for (char c : line) {
        if (!IsHexDigit(c)) {
            break;  // a chunk extension follows
        }
        if (value > (std::numeric_limits<uint64_t>::max() >> 4)) {
            return false;
        }
        value = (value << 4) | HexValue(c);
    }
    size = value;
    return true;
}

bool GunzipPage(std::string_view compressed, std::string& out, std::size_t limit) {
    out.clear();
    if (compressed.size() > limit) {
        return false;
    }
    GzipInflater inflater(GzipInflater::AfterMember::kAnotherMember);
    const auto status = inflater.Feed(compressed, [&](std::string_view piece) {
        if (out.size() + piece.size() > limit) {
            return false;
        }
        out.append(piece);
        return true;
    });
    if (status != GzipInflater::Status::kEnded) {
        out.clear();
        return false;
    }
    return true;
}

std::string DecodePageText(std::string_view body) {
    return SanitizeUtf8(body.substr(0, body.find('\0')));
}

}  // namespace lumio::peek
