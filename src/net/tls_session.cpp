#include "net/tls_session.h"

#include <arpa/inet.h>
#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>

#include <cerrno>
#include <map>
#include <mutex>

#include "net/tls_trust.h"

namespace lumio {

void ReleaseThreadTlsState() {
    OPENSSL_thread_stop();
}

namespace {

// The socket under a session. OpenSSL's own socket BIO writes with write(), which raises
// SIGPIPE when the peer has gone; ours sends with MSG_NOSIGNAL like the rest of the layer.
struct SocketBioState {
    int fd = -1;
    bool eof = false;
};

SocketBioState& StateOf(BIO* bio) {
    return *static_cast<SocketBioState*>(BIO_get_data(bio));
}

int SocketBioWrite(BIO* bio, const char* data, int length) {
    BIO_clear_retry_flags(bio);
    const ssize_t sent = ::send(StateOf(bio).fd, data, static_cast<size_t>(length), MSG_NOSIGNAL);
    if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
        BIO_set_retry_write(bio);
    }
    return static_cast<int>(sent);
}

int SocketBioRead(BIO* bio, char* buffer, int size) {
    BIO_clear_retry_flags(bio);
    SocketBioState& state = StateOf(bio);
    const ssize_t got = ::recv(state.fd, buffer, static_cast<size_t>(size), 0);
    if (got == 0) {
        state.eof = true;
    } else if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
        BIO_set_retry_read(bio);
    }
    return static_cast<int>(got);
}

long SocketBioControl(BIO* bio, int command, long, void*) {
    switch (command) {
        case BIO_CTRL_FLUSH:
            return 1;
        case BIO_CTRL_EOF:
            return StateOf(bio).eof ? 1 : 0;
        default:
            return 0;
    }
}

// A context serves the servers of one download or one page: a handful.
constexpr size_t kMaxKeptSessions = 16;

struct SessionDeleter {
    void operator()(SSL_SESSION* session) const { SSL_SESSION_free(session); }
};
using SessionPtr = std::unique_ptr<SSL_SESSION, SessionDeleter>;

bool IsDottedAddress(const std::string& host) {
    in_addr parsed{};
    return ::inet_pton(AF_INET, host.c_str(), &parsed) == 1;
}

}  // namespace

// The latest session of each server, keyed by host and port.
class TlsSessionStore {
public:
    // A reference of the caller's own to the session kept for key, or null.
    SessionPtr Find(const std::string& key) {
        std::lock_guard lock(mutex_);
        const auto found = sessions_.find(key);
        if (found == sessions_.end() || SSL_SESSION_up_ref(found->second.get()) != 1) {
            return nullptr;
        }
        return SessionPtr(found->second.get());
    }

    void Keep(const std::string& key, SessionPtr session) {
        std::lock_guard lock(mutex_);
        if (sessions_.size() >= kMaxKeptSessions && sessions_.count(key) == 0) {
            sessions_.clear();
        }
        sessions_[key] = std::move(session);
    }

private:
    std::mutex mutex_;
    std::map<std::string, SessionPtr> sessions_;
};

namespace {

// What the new-session callback needs of a connection: where its server's sessions are kept.
struct SessionSlot {
    std::shared_ptr<TlsSessionStore> store;
    std::string key;  // empty: the connection keeps nothing
};

// OpenSSL calls this once a session can be resumed: after the handshake (TLS 1.2) or for each
// ticket the server sends after it (TLS 1.3). Both come only after every check has passed.
int KeepNewSession(SSL* ssl, SSL_SESSION* session) {
    const auto* slot = static_cast<const SessionSlot*>(SSL_get_app_data(ssl));
    if (slot == nullptr || slot->key.empty() || SSL_SESSION_is_resumable(session) != 1) {
        return 0;  // OpenSSL keeps its reference
    }
    slot->store->Keep(slot->key, SessionPtr(session));
    return 1;  // the reference is ours now
}

}  // namespace

TlsContext::TlsContext(SSL_CTX* context, std::shared_ptr<TlsSessionStore> sessions)
    : context_(context), sessions_(std::move(sessions)) {}

std::shared_ptr<const TlsContext> TlsContext::Create() {
    SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
    if (ctx == nullptr) {
        return nullptr;
    }
    std::shared_ptr<const TlsContext> context(
        new TlsContext(ctx, std::make_shared<TlsSessionStore>()));
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
    SSL_CTX_set_mode(ctx, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    // With read-ahead a record costs one receive (the record and whatever of the next has
    // arrived) instead of two (its header, then its body). The buffer stays at one record:
    // OpenSSL moves what is left in it to its start before each record, so a larger one
    // would copy the stream several times over.
    SSL_CTX_set_read_ahead(ctx, 1);
    // Sessions are kept per server by the store, never in OpenSSL's own cache, which would
    // match them by session id alone.
    SSL_CTX_set_session_cache_mode(ctx, SSL_SESS_CACHE_CLIENT | SSL_SESS_CACHE_NO_INTERNAL_STORE);
    SSL_CTX_sess_set_new_cb(ctx, KeepNewSession);
    // A peer that closes without close_notify ends the stream as a plain peer would; the HTTP
    // layers above already tell a short body from a complete one.
    SSL_CTX_set_options(ctx, SSL_OP_IGNORE_UNEXPECTED_EOF | SSL_OP_NO_RENEGOTIATION);
    const bool ready = SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION) == 1 &&
                       SSL_CTX_set_max_proto_version(ctx, TLS1_3_VERSION) == 1 &&
                       LoadTlsTrust(ctx, DefaultTlsTrust());
    return ready ? context : nullptr;
}

TlsContext::~TlsContext() {
    SSL_CTX_free(context_);
}

struct TlsSession::Handles {
    SocketBioState socket;
    SessionSlot slot;  // outlives ssl, whose callbacks read it
    std::unique_ptr<BIO_METHOD, decltype(&BIO_meth_free)> method{nullptr, BIO_meth_free};
    std::unique_ptr<SSL, decltype(&SSL_free)> ssl{nullptr, SSL_free};  // owns the BIO

    bool MakeBio(int fd) {
        socket.fd = fd;
        method.reset(BIO_meth_new(BIO_TYPE_SOURCE_SINK, "lumio socket"));
        if (!method || BIO_meth_set_write(method.get(), SocketBioWrite) != 1 ||
            BIO_meth_set_read(method.get(), SocketBioRead) != 1 ||
            BIO_meth_set_ctrl(method.get(), SocketBioControl) != 1) {
            return false;
        }
        BIO* bio = BIO_new(method.get());
        if (bio == nullptr) {
            return false;
        }
        BIO_set_data(bio, &socket);
        BIO_set_init(bio, 1);
        SSL_set_bio(ssl.get(), bio, bio);
        return true;
    }

    // The name (or address) the certificate must carry; a name also goes out as SNI.
    bool ExpectHost(const std::string& host) {
        X509_VERIFY_PARAM* param = SSL_get0_param(ssl.get());
        X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
        if (IsDottedAddress(host)) {
            return X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str()) == 1;
        }
        return SSL_set_tlsext_host_name(ssl.get(), host.c_str()) == 1 &&
               SSL_set1_host(ssl.get(), host.c_str()) == 1;
    }

    // Offers the session kept for this server, and keeps the ones the server gives.
    bool ResumeWith(const std::shared_ptr<TlsSessionStore>& store, const std::string& host,
                    uint16_t port) {
        slot.store = store;
        if (port != 0) {
            slot.key = host + ":" + std::to_string(port);
        }
        if (SSL_set_app_data(ssl.get(), &slot) != 1) {
            return false;
        }
        const SessionPtr kept = slot.key.empty() ? nullptr : store->Find(slot.key);
        return !kept || SSL_set_session(ssl.get(), kept.get()) == 1;
    }
};

std::unique_ptr<TlsSession> TlsSession::Create(int fd, const std::string& host,
                                               const TlsContext& context, uint16_t port) {
    if (host.empty() || host.find('\0') != std::string::npos) {
        return nullptr;
    }
    auto handles = std::make_unique<Handles>();
    handles->ssl.reset(SSL_new(context.context_));  // holds its own reference to the context
    if (!handles->ssl || !handles->MakeBio(fd) || !handles->ExpectHost(host) ||
        !handles->ResumeWith(context.sessions_, host, port)) {
        return nullptr;
    }
    SSL_set_connect_state(handles->ssl.get());
    return std::unique_ptr<TlsSession>(new TlsSession(std::move(handles)));
}

TlsSession::TlsSession(std::unique_ptr<Handles> handles) : handles_(std::move(handles)) {}

TlsSession::~TlsSession() {
    // OpenSSL takes a session whose connection ends without a close_notify for a broken one
    // and marks it unusable, the copy the store keeps included. The connection ends here with
    // its socket, as every HTTP exchange of ours ends; only a session the TLS layer itself
    // failed (a bad record, a refused handshake) stays unusable.
    if (!tlsFailed_ && SSL_is_init_finished(handles_->ssl.get()) == 1) {
        SSL_set_shutdown(handles_->ssl.get(), SSL_SENT_SHUTDOWN | SSL_RECEIVED_SHUTDOWN);
    }
}

TlsIo TlsSession::Classify(int callResult) {
    const int error = SSL_get_error(handles_->ssl.get(), callResult);
    switch (error) {
        case SSL_ERROR_NONE:
            return TlsIo::kDone;
        case SSL_ERROR_WANT_READ:
            return TlsIo::kWantRead;
        case SSL_ERROR_WANT_WRITE:
            return TlsIo::kWantWrite;
        case SSL_ERROR_ZERO_RETURN:
            return TlsIo::kClosed;
        case SSL_ERROR_SYSCALL:
            systemError_ = errno;
            return systemError_ == 0 ? TlsIo::kClosed : TlsIo::kFailed;
        default:
            systemError_ = 0;
            tlsFailed_ = true;
            return TlsIo::kFailed;
    }
}

TlsIo TlsSession::Handshake() {
    ERR_clear_error();  // SSL_get_error reads this thread's queue: no stale entries
    return Classify(SSL_do_handshake(handles_->ssl.get()));
}

TlsIo TlsSession::Read(void* buffer, size_t size, size_t& got) {
    got = 0;
    ERR_clear_error();
    return Classify(SSL_read_ex(handles_->ssl.get(), buffer, size, &got));
}

TlsIo TlsSession::Write(const void* data, size_t length, size_t& sent) {
    sent = 0;
    ERR_clear_error();
    return Classify(SSL_write_ex(handles_->ssl.get(), data, length, &sent));
}

bool TlsSession::Resumed() const {
    return SSL_session_reused(handles_->ssl.get()) == 1;
}

bool TlsSession::CertificateRejected() const {
    return SSL_get_verify_result(handles_->ssl.get()) != X509_V_OK;
}

}  // namespace lumio
