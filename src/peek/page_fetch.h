#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/settings/proxy_config.h"

// The pieces of the page fetch that do not touch a socket, kept apart so that tests and fuzz
// targets reach them directly.
namespace lumio::peek {

// A page body (compressed or decompressed) beyond this many bytes fails the fetch instead of
// exhausting memory.
constexpr std::size_t kMaxPageBytes = 64u * 1024 * 1024;

struct PageAddress {
    std::string host;     // as written, with a port if one was given (the Host header)
    std::string path;     // from the first "/" after the host
    bool secure = false;  // "https://": TLS, port 443 unless one is given
};

// Splits "http://host[:port]/path" or "https://host[:port]/path" (the first of the two in the
// text); both parts stay empty when the scheme or the "/" after the host is missing, or when
// the host holds a space or a control character. Spaces and control characters in the path
// are percent-encoded, so the address can never add a request line.
PageAddress SplitPageAddress(std::string_view address);

struct HostPort {
    std::string name;
    uint16_t port = 80;
    bool valid = true;  // false for a port that is not a number from 1 to 65535
};

// "name:port" or "name" (defaultPort).
HostPort SplitHostPort(std::string_view host, uint16_t defaultPort = 80);

// The GET request for the page, direct or in absolute form through the proxy (with Basic
// authorisation when the proxy asks for a login). A secure page goes through the proxy's
// tunnel, so its request is the direct one and the proxy login stays with the CONNECT.
std::string BuildPageRequest(const PageAddress& page, const ProxyConfig& proxy);

enum class BodyKind { None, Length, Chunked };

struct BodyFraming {
    BodyKind kind = BodyKind::None;
    uint64_t length = 0;
};

// Reads the framing from the lower-cased response header. Content-Length is decimal; a value
// that is not a number counts as length 0.
BodyFraming ReadBodyFraming(std::string_view lowerHeader);

// The chunk size of a chunk-size line (hexadecimal, trailing white space ignored); false when
// the line does not start with a hexadecimal digit or the size does not fit in 64 bits.
bool ParseChunkSize(std::string_view line, uint64_t& size);

// Decompresses a gzip (RFC 1952) body, concatenated members included. False when the data is
// not complete gzip data or the result would exceed limit bytes.
bool GunzipPage(std::string_view compressed, std::string& out, std::size_t limit = kMaxPageBytes);

// The body bytes as page text: up to the first zero byte, with every malformed UTF-8 sequence
// replaced by U+FFFD, so the parsers and the file names only ever see valid UTF-8.
std::string DecodePageText(std::string_view body);

}  // namespace lumio::peek
