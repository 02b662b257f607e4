#include "peek/page_fetch.h"

#include "core/text_trim.h"

#include <zlib.h>

#include <limits>

#include "net/base64.h"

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

// Spaces and control characters would split or end a request line.
bool IsWireUnsafe(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte <= 0x20 || byte == 0x7F;
}

// Length in bytes of the well-formed UTF-8 sequence at text[i], or 0 when it is malformed.
std::size_t Utf8SequenceLength(std::string_view text, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    if (lead < 0x80) {
        return 1;
    }
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;   // no overlong forms
        high = lead == 0xED ? 0x9F : 0xBF;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;  // nothing above U+10FFFF
    } else {
        return 0;
    }
    if (i + length > text.size() || byte(i + 1) < low || byte(i + 1) > high) {
        return 0;
    }
    for (std::size_t k = 2; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) {
            return 0;
        }
    }
    return length;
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
        if (IsWireUnsafe(c)) {
            return out;  // a host that would change the request: no fetch at all
        }
    }
    out.host = std::string(host);
    out.secure = isSecure;
    // Page addresses can come from other pages; nothing in them may end or add a request line.
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (char c : address.substr(slash)) {
        if (IsWireUnsafe(c)) {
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
    const bool viaProxy = proxy.useProxy == 1 && !page.secure;
    std::string request = viaProxy ? "GET http://" + page.host + page.path + " HTTP/1.1\n"
                                   : "GET " + page.path + " HTTP/1.1\n";
    request += "Host: " + page.host + "\n";
    request += "Accept: */*\n";
    if (viaProxy && proxy.useLogin == 1) {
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
    z_stream stream{};
    if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK) {
        return false;
    }
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
    stream.avail_in = static_cast<uInt>(compressed.size());
    char buffer[64 * 1024];
    int status = Z_OK;
    bool ok = true;
    for (;;) {
        stream.next_out = reinterpret_cast<Bytef*>(buffer);
        stream.avail_out = sizeof(buffer);
        status = inflate(&stream, Z_NO_FLUSH);
        if (status != Z_OK && status != Z_STREAM_END) {
            ok = false;
            break;
        }
        const std::size_t produced = sizeof(buffer) - stream.avail_out;
        if (out.size() + produced > limit) {
            ok = false;
            break;
        }
        out.append(buffer, produced);
        if (status == Z_STREAM_END) {
            if (stream.avail_in == 0) {
                break;
            }
            // Another gzip member follows.
            if (inflateReset(&stream) != Z_OK) {
                ok = false;
                break;
            }
        } else if (stream.avail_in == 0 && produced == 0) {
            ok = false;  // truncated data
            break;
        }
    }
    inflateEnd(&stream);
    if (!ok) {
        out.clear();
    }
    return ok;
}

std::string DecodePageText(std::string_view body) {
    body = body.substr(0, body.find('\0'));
    std::string text;
    text.reserve(body.size());
    std::size_t i = 0;
    while (i < body.size()) {
        const std::size_t length = Utf8SequenceLength(body, i);
        if (length == 0) {
            text += "\xEF\xBF\xBD";
            ++i;
            continue;
        }
        text.append(body, i, length);
        i += length;
    }
    return text;
}

}  // namespace lumio::peek
