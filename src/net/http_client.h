#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "core/proxy_config.h"
#include "net/generic_protocol.h"
#include "net/http_response_header.h"
#include "net/socket_connection.h"

namespace lumio {

// The HTTP/1.1 client of media downloads. Every OpenRequest opens a fresh connection
// (directly or through the HTTP proxy), sends one ranged GET, reads and classifies the
// response header and returns one result code; the caller then reads the body with Read
// (fixed length) or ReadChunkSize/ReadChunk (chunked). Redirects are handed back, not
// followed.
//
// One thread uses an object; Cancel (and the destructor) may come from any other thread and
// interrupts a pending connect, send or receive at once.
class CHTTP : public CGenericProtocol {
public:
    CHTTP();
    ~CHTTP() override;
    CHTTP(const CHTTP&) = delete;
    CHTTP& operator=(const CHTTP&) = delete;

    // 1 after Cancel or a failed Read; 0 after a successful Read and when a request starts.
    int IsClosed() override;

    // Result: the content length (> 0); 0 for a complete header without length (or without
    // any status line); otherwise an HttpResult code from -1 to -12.
    //  status          out: 1, or 0 when the body is chunked
    //  rangesAccepted  out: set to 1 by a Content-Range header (never cleared here), except
    //                  for addresses on the DailyMotion domain
    //  address         must contain "http://"
    //  rangeStart/End  "Range: bytes=start-end"; end 0 leaves the range open
    //  user/password   origin Basic credentials (none when both are empty)
    //  headerTimeout   seconds allowed for each byte of the response header
    //  location        cleared; the target of a 301/302/303 redirect (result -7)
    //  fileName        a filename= value of a 200/206 response
    //  extension       ".mp4", ".flv" or empty, from a 200/206 Content-Type
    //  contentLength   in/out: the Content-Length value; unchanged when there is none
    //  extraHeaders    complete header lines ended by CR LF, inserted before Connection;
    //                  a malformed block is refused with -1
    //  cookie          Cookie header value, none when empty
    int64_t OpenRequest(int& status, int& rangesAccepted, const ProxyConfig& proxy,
                        const std::string& address, uint64_t rangeStart, uint64_t rangeEnd,
                        const std::string& user, const std::string& password, int headerTimeout,
                        std::string& location, std::string& fileName, std::string& extension,
                        uint64_t& contentLength, const std::string& extraHeaders,
                        const std::string& cookie) override;

    // Receives exactly size bytes: returns size, or 0 and closes the connection on failure.
    int Read(void* buffer, int size, int timeoutSeconds) override;

    // As Read, but a break still tells how many bytes arrived before it: returns size on
    // success, fewer (the connection then closed as after a failed Read) when it broke.
    int ReadUpTo(void* buffer, int size, int timeoutSeconds);

    void Cancel() override;

    int GetKind() override { return 0; }

    // Reads a chunk-size line: false for an empty line, a failed read or a size beyond 64 bits.
    bool ReadChunkSize(uint64_t& size);

    // Receives size bytes of chunk data and the line end after them.
    bool ReadChunk(void* buffer, uint64_t size);

    // The Content-Range of the last response, when it had a usable one.
    const std::optional<ContentRange>& contentRange() const { return contentRange_; }

    // From the last request address.
    const std::string& host() const { return host_; }
    const std::string& path() const { return path_; }

private:
    int64_t ConnectAndSend(const ProxyConfig& proxy, uint16_t port, const std::string& request);
    int64_t ReadResponseHeader(HttpResponseHeader& header, int headerTimeout);

    std::string host_;
    std::string path_;
    std::optional<ContentRange> contentRange_;
    SocketConnection connection_;
    std::atomic<int32_t> closed_{0};
    std::atomic<int32_t> cancelRequested_{0};
    // Orders Cancel against the creation of a request's socket, so that a Cancel arriving
    // between the cancel check and the connect is never lost.
    std::mutex cancelMutex_;
};

}  // namespace lumio
