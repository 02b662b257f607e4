#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "core/settings/proxy_config.h"
#include "net/generic_protocol.h"
#include "net/http_request.h"
#include "net/http_response_header.h"
#include "net/socket_connection.h"

namespace lumio {

// The HTTP/1.1 client of media downloads. Every OpenRequest opens a fresh connection
// (directly or through the HTTP proxy), sends one ranged GET, reads and classifies the
// response header and hands back what it told; the caller then reads the body with Read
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

    // Sends request on a fresh connection and reads the response header. An "https://"
    // address gets TLS (through a CONNECT tunnel when there is a proxy) and is never sent in
    // the clear: a refused certificate gives kHttpCertificateFailed, a failed handshake
    // kHttpSecureConnectionFailed, and a proxy that refuses the tunnel its own failure. The reply's
    // result is kHttpPlain, kHttpSuccess or kHttpChunked when a body follows (its length, when
    // known, in contentLength), kHttpRedirect with the target in location, or a failure.
    // Content-Range is ignored for addresses on the DailyMotion domain; extra headers that
    // are not a well-formed block are refused with kHttpBadRequest.
    HttpReply OpenRequest(const HttpRequest& request) override;

    // Receives exactly size bytes: returns size, or 0 and closes the connection on failure.
    int Read(void* buffer, int size, int timeoutSeconds) override;

    // As Read, but a break still tells how many bytes arrived before it: returns size on
    // success, fewer (the connection then closed as after a failed Read) when it broke.
    int ReadUpTo(void* buffer, int size, int timeoutSeconds);

    // One receive of at most size body bytes: returns the count, 0 when the connection broke
    // (it then closes as after a failed Read). With waitForData false, -1 when nothing can be
    // received without waiting (the connection stays open).
    int ReceiveSome(void* buffer, int size, int timeoutSeconds, bool waitForData = true);

    // Whether the body may bypass user space: only while it arrives on a plain TCP socket
    // (SockCanSplice); body bytes the header read took along go into the pipe first.
    bool CanSpliceBody() const;

    // As ReadUpTo for a single piece, but the bytes go from the socket straight into the pipe
    // (write end pipeFd): returns the count moved, at most size; 0 when the connection broke,
    // which then closes as after a failed Read. With waitForData false, -1 when nothing can
    // move without waiting (the connection stays open).
    int SpliceUpTo(int pipeFd, int size, int timeoutSeconds, bool waitForData = true);

    void Cancel() override;

    // As Cancel, and every later OpenRequest fails at once: for an object that serves one
    // request, whose cancel may come before that request has even begun (a plain Cancel is
    // forgotten when a request starts).
    void CancelForGood();

    int GetKind() override { return 0; }

    // Reads a chunk-size line: false for an empty line, a failed read or a size beyond 64 bits.
    bool ReadChunkSize(uint64_t& size);

    // Receives size bytes of chunk data and the line end after them.
    bool ReadChunk(void* buffer, uint64_t size);
    // The same in steps: size bytes of the chunk's data (any part of it), and once all of
    // it is in, the line end after it.
    bool ReadChunkData(void* buffer, uint64_t size);
    void EndChunk();

    // From the last request address.
    const std::string& host() const { return host_; }
    const std::string& path() const { return path_; }

private:
    // The failure, when the request could not be sent in full.
    std::optional<HttpResult> ConnectAndSend(const HttpRequest& request, const HttpAddress& split,
                                             const std::string& text);
    // TLS to the server (through the proxy's tunnel when there is a proxy) on the connection.
    std::optional<HttpResult> StartSecure(const HttpRequest& request, const HttpAddress& split);
    // What a piece of the body that moved count bytes tells: a break (0) closes the connection.
    int Moved(int count);
    // Feeds the header's lines to header; with headerText, also keeps them there.
    HttpResult ReadResponseHeader(HttpResponseHeader& header, int headerTimeout,
                                  std::string* headerText);

    std::string host_;
    std::string path_;
    SocketConnection connection_;
    std::atomic<int32_t> closed_{0};
    std::atomic<int32_t> cancelRequested_{0};
    std::atomic<int32_t> cancelledForGood_{0};
    // Orders Cancel against the creation of a request's socket, so that a Cancel arriving
    // between the cancel check and the connect is never lost.
    std::mutex cancelMutex_;
};

}  // namespace lumio
