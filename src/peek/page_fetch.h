#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The pieces of the page fetch that do not touch a socket, kept apart so that tests and fuzz
// targets reach them directly. The request, the header and the body framing are the HTTP
// client's (net/http_client.h).
namespace lumio::peek {

// A page body (compressed or decompressed) beyond this many bytes fails the fetch instead of
// exhausting memory.
constexpr std::size_t kMaxPageBytes = 64u * 1024 * 1024;

// Decompresses a gzip (RFC 1952) body, concatenated members included. False when the data is
// not complete gzip data or the result would exceed limit bytes.
bool GunzipPage(std::string_view compressed, std::string& out, std::size_t limit = kMaxPageBytes);

// Whether a page body with a length is gzip data: its header names gzip as its Content-Encoding
// (header: the response's lines, each ended by CR LF) or it starts with the gzip magic bytes.
bool IsGzipPage(std::string_view header, std::string_view body);

// The body bytes as page text: up to the first zero byte, with every malformed UTF-8 sequence
// replaced by U+FFFD, so the parsers and the file names only ever see valid UTF-8.
std::string DecodePageText(std::string_view body);

}  // namespace lumio::peek
