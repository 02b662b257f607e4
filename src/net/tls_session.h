#pragma once

#include <openssl/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

// One TLS client session over a connected, non-blocking TCP socket. It never waits: every
// operation reports what the socket must become (readable or writable) before it is tried
// again, so the caller's poll() keeps every time-out and every interruption in its own hands.
//
// The peer must present a chain that leads to the system's trust store (as OpenSSL's default
// paths, which honour SSL_CERT_FILE and SSL_CERT_DIR; see tls_trust.h) and a certificate for the
// host the session was made for. Only TLS 1.2 and 1.3 are spoken. There is no way to turn the
// checks off.
namespace lumio {

enum class TlsIo {
    kDone,       // the operation completed
    kWantRead,   // wait until the socket is readable, then call again with the same arguments
    kWantWrite,  // wait until the socket is writable, then call again with the same arguments
    kClosed,     // the peer ended the session (or closed the connection)
    kFailed,     // see CertificateRejected and SystemError
};

// Frees what the TLS library keeps for the calling thread (its error queue and the like). A
// thread that made secure connections calls it before it signals its end: the process may
// exit the moment that signal arrives, racing the library's own clean-up at thread exit.
void ReleaseThreadTlsState();

// The settings every session shares: protocol versions, verification, and the trust store,
// whose bundle, if one is named, is read when the context is made (tens of milliseconds for
// the system's), so connections that run side by side should share one. Its settings are
// fixed once made; any thread may start sessions from it.
//
// It also keeps the latest session each server (host and port) gave one of its connections,
// so that the next connection to that server resumes it: one full handshake, with its key
// exchange and its certificate checks, per server and context instead of one per connection.
// A session is only ever kept from a handshake that passed every check, and only offered to
// the host and port it was made with.
class TlsSessionStore;

class TlsContext {
public:
    // Null when OpenSSL could not make one or the trust store could not be read.
    static std::shared_ptr<const TlsContext> Create();

    ~TlsContext();
    TlsContext(const TlsContext&) = delete;
    TlsContext& operator=(const TlsContext&) = delete;

private:
    friend class TlsSession;
    TlsContext(SSL_CTX* context, std::shared_ptr<TlsSessionStore> sessions);

    SSL_CTX* const context_;
    // Locks itself; shared with the sessions, which may outlive the context.
    const std::shared_ptr<TlsSessionStore> sessions_;
};

class TlsSession {
public:
    // A session for host (a name, sent as SNI, or a dotted IPv4 address) on the socket fd,
    // which stays owned by the caller and must outlive the session. The session keeps what it
    // needs of context. With the server's port (not 0) it resumes the context's session with
    // that server when there is one, and leaves its own there for the next. Null when OpenSSL
    // could not set one up or host is empty.
    static std::unique_ptr<TlsSession> Create(int fd, const std::string& host,
                                              const TlsContext& context, uint16_t port = 0);

    ~TlsSession();
    TlsSession(const TlsSession&) = delete;
    TlsSession& operator=(const TlsSession&) = delete;

    TlsIo Handshake();
    // got / sent: the count moved when the result is kDone.
    TlsIo Read(void* buffer, size_t size, size_t& got);
    TlsIo Write(const void* data, size_t length, size_t& sent);

    // After a failed handshake: true when it failed because the peer's certificate was not
    // accepted (unknown issuer, expired, another host name, ...).
    bool CertificateRejected() const;
    // After a completed handshake: true when it resumed an earlier session.
    bool Resumed() const;
    // After kFailed: the errno of a failed socket call, 0 when the failure was in TLS itself.
    int SystemError() const { return systemError_; }

private:
    struct Handles;
    explicit TlsSession(std::unique_ptr<Handles> handles);
    TlsIo Classify(int callResult);

    std::unique_ptr<Handles> handles_;
    int systemError_ = 0;
    bool tlsFailed_ = false;  // the TLS layer failed: its session must not be resumed
};

}  // namespace lumio
