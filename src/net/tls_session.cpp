#include "net/tls_session.h"

#include <arpa/inet.h>
#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>

#include <cerrno>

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

bool IsDottedAddress(const std::string& host) {
    in_addr parsed{};
    return ::inet_pton(AF_INET, host.c_str(), &parsed) == 1;
}

}  // namespace

std::shared_ptr<const TlsContext> TlsContext::Create() {
    SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
    if (ctx == nullptr) {
        return nullptr;
    }
    std::shared_ptr<const TlsContext> context(new TlsContext(ctx));
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
    SSL_CTX_set_mode(ctx, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    // A peer that closes without close_notify ends the stream as a plain peer would; the HTTP
    // layers above already tell a short body from a complete one.
    SSL_CTX_set_options(ctx, SSL_OP_IGNORE_UNEXPECTED_EOF | SSL_OP_NO_RENEGOTIATION);
    const bool ready = SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION) == 1 &&
                       SSL_CTX_set_max_proto_version(ctx, TLS1_3_VERSION) == 1 &&
                       SSL_CTX_set_default_verify_paths(ctx) == 1;
    return ready ? context : nullptr;
}

TlsContext::~TlsContext() {
    SSL_CTX_free(context_);
}

struct TlsSession::Handles {
    SocketBioState socket;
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
};

std::unique_ptr<TlsSession> TlsSession::Create(int fd, const std::string& host,
                                               const TlsContext& context) {
    if (host.empty() || host.find('\0') != std::string::npos) {
        return nullptr;
    }
    auto handles = std::make_unique<Handles>();
    handles->ssl.reset(SSL_new(context.context_));  // holds its own reference to the context
    if (!handles->ssl || !handles->MakeBio(fd) || !handles->ExpectHost(host)) {
        return nullptr;
    }
    SSL_set_connect_state(handles->ssl.get());
    return std::unique_ptr<TlsSession>(new TlsSession(std::move(handles)));
}

TlsSession::TlsSession(std::unique_ptr<Handles> handles) : handles_(std::move(handles)) {}

TlsSession::~TlsSession() = default;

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

bool TlsSession::CertificateRejected() const {
    return SSL_get_verify_result(handles_->ssl.get()) != X509_V_OK;
}

}  // namespace lumio
