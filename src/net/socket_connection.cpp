#include "net/socket_connection.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <optional>

#include "net/read_ahead.h"
#include "net/tls_session.h"
#include "net/wire_text.h"

namespace lumio {

using Clock = std::chrono::steady_clock;

namespace detail {

// One TCP socket plus the wake-up descriptor that ends its waits early. Shared between the
// record and every call running on it; the descriptors close with the last reference.
class SocketChannel {
public:
    SocketChannel(int socketFd, int wakeFd) : fd_(socketFd), wake_(wakeFd) {}
    ~SocketChannel() {
        tls_.reset();
        ::close(fd_);
        ::close(wake_);
    }
    SocketChannel(const SocketChannel&) = delete;
    SocketChannel& operator=(const SocketChannel&) = delete;

    int fd() const { return fd_; }

    void Interrupt() {
        interrupted_.store(true);
        ::shutdown(fd_, SHUT_RDWR);
        const uint64_t one = 1;
        [[maybe_unused]] ssize_t n = ::write(wake_, &one, sizeof one);
    }

    bool interrupted() const { return interrupted_.load(); }

    // Waits until the socket reports one of events. 0 when ready; otherwise an error code
    // (ETIMEDOUT, ECANCELED after Interrupt, or poll's errno).
    int Wait(short events, int timeoutSeconds) const {
        if (timeoutSeconds < 0) {
            return WaitUntil(events, std::nullopt);
        }
        return WaitUntil(events, Clock::now() + std::chrono::seconds(timeoutSeconds));
    }

    // As Wait, up to a point in time (none: no limit).
    int WaitUntil(short events, std::optional<Clock::time_point> deadline) const {
        for (;;) {
            if (interrupted()) {
                return ECANCELED;
            }
            int waitMs = -1;
            if (deadline) {
                const auto left =
                    std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now());
                waitMs = left.count() <= 0
                             ? 0
                             : static_cast<int>(std::min<int64_t>(left.count(), INT_MAX));
            }
            pollfd fds[2] = {{fd_, events, 0}, {wake_, POLLIN, 0}};
            const int n = ::poll(fds, 2, waitMs);
            if (n < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return errno;
            }
            if (fds[1].revents != 0 || interrupted()) {
                return ECANCELED;
            }
            if (fds[0].revents != 0) {
                return 0;  // errors and hang-ups are reported by the call that follows
            }
            if (deadline && Clock::now() >= *deadline) {
                return ETIMEDOUT;
            }
        }
    }

    // The TLS session once one is set up on this socket; used by the working thread only.
    TlsSession* tls() const { return tls_.get(); }
    void AttachTls(std::unique_ptr<TlsSession> session) { tls_ = std::move(session); }
    // The one answer to whether the socket's bytes may bypass user space: a TLS session
    // decrypts them here, so its bytes never may.
    bool CarriesPlainBytes() const { return tls_ == nullptr; }

    // Bytes received past a line end; used by the working thread only.
    ReadAhead& readAhead() { return readAhead_; }

private:
    const int fd_;
    const int wake_;
    std::atomic<bool> interrupted_{false};
    std::unique_ptr<TlsSession> tls_;  // released before the descriptors close
    ReadAhead readAhead_;
};

struct SocketAccess {
    static std::shared_ptr<SocketChannel> Acquire(const SocketConnection& rec) {
        std::lock_guard lock(rec.mutex_);
        return rec.channel_;
    }
    static std::shared_ptr<SocketChannel> Take(SocketConnection& rec) {
        std::lock_guard lock(rec.mutex_);
        return std::move(rec.channel_);
    }
    static void Install(SocketConnection& rec, std::shared_ptr<SocketChannel> channel) {
        std::lock_guard lock(rec.mutex_);
        rec.channel_ = std::move(channel);
    }
};

}  // namespace detail

namespace {

using detail::ReadAhead;
using detail::SocketAccess;
using detail::SocketChannel;

void ResetRecord(SocketConnection& rec) {
    rec.address = sockaddr_in{};
    rec.address.sin_family = AF_INET;
    rec.connected.store(0);
    rec.lastError = 0;
}

bool Resolve(const std::string& host, in_addr& out) {
    // The address parser would read the dotted head of "127.0.0.1 junk" as the whole.
    if (!IsPlausibleHostName(host)) {
        return false;
    }
    if (::inet_aton(host.c_str(), &out) != 0) {
        return true;  // dotted address: the resolver is not asked
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) {
        return false;
    }
    out = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr;
    ::freeaddrinfo(found);
    return true;
}

// The channel of a connected record, or null with lastError set.
std::shared_ptr<SocketChannel> ConnectedChannel(SocketConnection& rec) {
    if (rec.connected.load() == 0) {
        rec.lastError = kSockErrorNotConnected;
        return nullptr;
    }
    auto channel = SocketAccess::Acquire(rec);
    if (!channel) {
        rec.lastError = kSockErrorNotConnected;
    }
    return channel;
}

bool ConnectChannel(SocketConnection& rec, const std::shared_ptr<SocketChannel>& channel,
                    const std::string& host, uint16_t port) {
    rec.address.sin_family = AF_INET;
    rec.address.sin_port = htons(port);
    if (!Resolve(host, rec.address.sin_addr)) {
        rec.lastError = kSockErrorUnresolved;
        return false;
    }
    const auto* peer = reinterpret_cast<const sockaddr*>(&rec.address);
    if (::connect(channel->fd(), peer, sizeof rec.address) != 0) {
        if (errno != EINPROGRESS) {
            rec.lastError = errno;
            return false;
        }
        if (const int waitError = channel->Wait(POLLOUT, kSockNoTimeout); waitError != 0) {
            rec.lastError = waitError;
            return false;
        }
        int soError = 0;
        socklen_t len = sizeof soError;
        if (::getsockopt(channel->fd(), SOL_SOCKET, SO_ERROR, &soError, &len) != 0) {
            soError = errno;
        }
        if (soError != 0) {
            rec.lastError = soError;
            return false;
        }
    }
    if (channel->interrupted()) {
        rec.lastError = ECANCELED;
        return false;
    }
    rec.connected.store(1);
    return true;
}

// What lastError says about a TLS operation that failed.
int32_t TlsFailure(const SocketChannel& channel, const TlsSession& tls) {
    if (channel.interrupted()) {
        return ECANCELED;
    }
    return tls.SystemError() != 0 ? tls.SystemError() : kSockErrorSecureChannel;
}

// The poll events a TLS operation waits for before it is tried again.
std::optional<short> EventsToRetry(TlsIo io) {
    if (io == TlsIo::kWantRead) {
        return POLLIN;
    }
    if (io == TlsIo::kWantWrite) {
        return POLLOUT;
    }
    return std::nullopt;
}

int SendTls(int timeoutSeconds, SocketConnection& rec, const SocketChannel& channel,
            TlsSession& tls, const void* data, size_t length) {
    short events = POLLOUT;
    for (;;) {
        if (const int waitError = channel.Wait(events, timeoutSeconds); waitError != 0) {
            rec.lastError = waitError;
            return 0;
        }
        if (length == 0) {
            return 0;  // a probe: TLS has no empty record to send
        }
        size_t sent = 0;
        const TlsIo io = tls.Write(data, std::min<size_t>(length, INT_MAX), sent);
        if (io == TlsIo::kDone) {
            return static_cast<int>(sent);
        }
        const auto retry = EventsToRetry(io);
        if (!retry) {
            rec.lastError = io == TlsIo::kClosed ? EPIPE : TlsFailure(channel, tls);
            return 0;
        }
        events = *retry;
    }
}

int ReceiveTls(int timeoutSeconds, SocketConnection& rec, const SocketChannel& channel,
               TlsSession& tls, void* buffer, size_t size, bool waitForData) {
    for (;;) {
        // Records already decrypted would be handed out without a wait: ask first.
        if (channel.interrupted()) {
            rec.lastError = ECANCELED;
            return 0;
        }
        size_t got = 0;
        const TlsIo io = tls.Read(buffer, std::min<size_t>(size, INT_MAX), got);
        if (io == TlsIo::kDone || io == TlsIo::kClosed) {
            return static_cast<int>(got);
        }
        const auto retry = EventsToRetry(io);
        if (!retry) {
            rec.lastError = TlsFailure(channel, tls);
            return 0;
        }
        if (!waitForData) {
            return -1;
        }
        if (const int waitError = channel.Wait(*retry, timeoutSeconds); waitError != 0) {
            rec.lastError = waitError;
            return 0;
        }
    }
}

int SendOn(int timeoutSeconds, SocketConnection& rec, const void* data, size_t length) {
    auto channel = ConnectedChannel(rec);
    if (!channel) {
        return 0;
    }
    if (TlsSession* tls = channel->tls()) {
        return SendTls(timeoutSeconds, rec, *channel, *tls, data, length);
    }
    if (const int waitError = channel->Wait(POLLOUT, timeoutSeconds); waitError != 0) {
        rec.lastError = waitError;
        return 0;
    }
    const ssize_t sent = ::send(channel->fd(), data, length, MSG_NOSIGNAL);
    if (sent < 0) {
        rec.lastError = errno;
        return 0;
    }
    return static_cast<int>(sent);
}

// One receive from the socket itself (the read-ahead is the caller's to look at first); -1
// without waitForData when nothing has arrived.
int ReceiveOn(int timeoutSeconds, SocketConnection& rec, const SocketChannel& channel, void* buffer,
              size_t size, bool waitForData = true) {
    if (TlsSession* tls = channel.tls()) {
        return ReceiveTls(timeoutSeconds, rec, channel, *tls, buffer, size, waitForData);
    }
    for (;;) {
        if (waitForData) {
            if (const int waitError = channel.Wait(POLLIN, timeoutSeconds); waitError != 0) {
                rec.lastError = waitError;
                return 0;
            }
        } else if (channel.interrupted()) {
            rec.lastError = ECANCELED;
            return 0;
        }
        const ssize_t got = ::recv(channel.fd(), buffer, size, 0);
        if (got >= 0) {
            return static_cast<int>(got);
        }
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            rec.lastError = errno;
            return 0;
        }
        if (!waitForData && errno != EINTR) {
            return -1;
        }
        // A spurious readiness: wait again (the time-out restarts, as a fresh select would).
    }
}

// Bytes a line read took past its end come before anything still in the socket: they are
// written into the pipe as the splice would have moved them. -1 when the pipe is full.
int WriteReadAheadToPipe(SocketConnection& rec, ReadAhead& ahead, int pipeFd, size_t size) {
    for (;;) {
        const std::string_view waiting = ahead.Bytes().substr(0, size);
        const ssize_t written = ::write(pipeFd, waiting.data(), waiting.size());
        if (written >= 0) {
            ahead.Drop(static_cast<size_t>(written));
            return static_cast<int>(written);
        }
        if (errno == EAGAIN) {
            return -1;
        }
        if (errno != EINTR) {
            rec.lastError = errno;
            return 0;
        }
    }
}

// Runs the handshake to its end. 0 when the session is up, else the lastError value.
int32_t RunHandshake(const SocketChannel& channel, TlsSession& session,
                     std::optional<Clock::time_point> deadline) {
    for (;;) {
        const TlsIo io = session.Handshake();
        if (io == TlsIo::kDone) {
            return channel.interrupted() ? ECANCELED : 0;
        }
        const auto retry = EventsToRetry(io);
        if (!retry) {
            if (channel.interrupted()) {
                return ECANCELED;
            }
            return session.CertificateRejected() ? kSockErrorCertificate : kSockErrorSecureChannel;
        }
        if (const int waitError = channel.WaitUntil(*retry, deadline); waitError != 0) {
            return waitError;
        }
    }
}

}  // namespace

SocketConnection::SocketConnection() {
    address.sin_family = AF_INET;
}

SocketConnection::~SocketConnection() {
    SockClose(*this);
}

bool SocketConnection::HasSocket() const {
    return SocketAccess::Acquire(*this) != nullptr;
}

bool SockCreate(SocketConnection& rec) {
    SockClose(rec);
    ResetRecord(rec);
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        rec.lastError = errno;
        return false;
    }
    const int wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wake < 0) {
        rec.lastError = errno;
        ::close(fd);
        return false;
    }
    auto channel = std::make_shared<SocketChannel>(fd, wake);
    const int off = 0;
    // Small writes go out at once: after a resumed TLS handshake the client's Finished and its
    // request are two writes, and with Nagle's rule the request waited for the server's
    // delayed acknowledgement of the first (40 ms on Linux) before it could leave.
    const int on = 1;
    if (::setsockopt(fd, SOL_SOCKET, SO_OOBINLINE, &off, sizeof off) != 0 ||
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) != 0) {
        rec.lastError = errno;
        return false;  // the channel closes both descriptors
    }
    SocketAccess::Install(rec, std::move(channel));
    return true;
}

bool SockConnect(SocketConnection& rec, const std::string& host, uint16_t port) {
    // A socket whose connect failed is replaced: Linux does not promise a second connect on it.
    if ((!rec.HasSocket() || rec.connected.load() == 0) && !SockCreate(rec)) {
        return false;
    }
    return SockConnectExisting(rec, host, port);
}

bool SockConnectExisting(SocketConnection& rec, const std::string& host, uint16_t port) {
    auto channel = SocketAccess::Acquire(rec);
    if (!channel) {
        rec.lastError = ECANCELED;
        return false;
    }
    return ConnectChannel(rec, channel, host, port);
}

bool SockStartTls(int timeoutSeconds, SocketConnection& rec, const std::string& host,
                  const TlsContext* context, uint16_t port) {
    auto channel = ConnectedChannel(rec);
    if (!channel) {
        return false;
    }
    std::shared_ptr<const TlsContext> own;
    if (context == nullptr) {
        own = TlsContext::Create();
        context = own.get();
    }
    // A TLS server never speaks first: bytes that came before our hello (after a tunnel's
    // reply, say) are no part of a session.
    auto session = channel->tls() == nullptr && channel->readAhead().Empty() && context != nullptr
                       ? TlsSession::Create(channel->fd(), host, *context, port)
                       : nullptr;
    std::optional<Clock::time_point> deadline;
    if (timeoutSeconds >= 0) {
        deadline = Clock::now() + std::chrono::seconds(timeoutSeconds);
    }
    const int32_t failure =
        session ? RunHandshake(*channel, *session, deadline) : kSockErrorSecureChannel;
    if (failure != 0) {
        // Nothing may go out in the clear on a connection that was meant to be secure.
        SockClose(rec);
        rec.lastError = failure;
        return false;
    }
    channel->AttachTls(std::move(session));
    return true;
}

int SockSend(int timeoutSeconds, SocketConnection& rec, const void* data, size_t length) {
    return SendOn(timeoutSeconds, rec, data, length);
}

int SockProbe(int timeoutSeconds, SocketConnection& rec) {
    return SendOn(timeoutSeconds, rec, "", 0);
}

int SockReceive(int timeoutSeconds, SocketConnection& rec, void* buffer, size_t size,
                bool waitForData) {
    auto channel = ConnectedChannel(rec);
    if (!channel) {
        return 0;
    }
    if (ReadAhead& ahead = channel->readAhead(); !ahead.Empty()) {
        return static_cast<int>(ahead.Take(buffer, std::min<size_t>(size, INT_MAX)));
    }
    return ReceiveOn(timeoutSeconds, rec, *channel, buffer, size, waitForData);
}

bool SockCanSplice(const SocketConnection& rec) {
    const auto channel = SocketAccess::Acquire(rec);
    return rec.connected.load() != 0 && channel && channel->CarriesPlainBytes();
}

int SockSpliceToPipe(int timeoutSeconds, SocketConnection& rec, int pipeFd, size_t size,
                     bool waitForData) {
    auto channel = ConnectedChannel(rec);
    if (!channel) {
        return 0;
    }
    if (!channel->CarriesPlainBytes()) {
        rec.lastError = EINVAL;
        return 0;
    }
    size = std::min<size_t>(size, INT_MAX);
    if (ReadAhead& ahead = channel->readAhead(); !ahead.Empty() && size > 0) {
        const int moved = WriteReadAheadToPipe(rec, ahead, pipeFd, size);
        if (moved >= 0 || !waitForData) {
            return moved;
        }
        rec.lastError = EAGAIN;  // the pipe was to be empty
        return 0;
    }
    for (;;) {
        if (channel->interrupted()) {
            rec.lastError = ECANCELED;
            return 0;
        }
        // Data that is already there is taken without a poll first: on a fast link it nearly
        // always is. Never blocks; a wait belongs in the poll, where SockClose can end it.
        const ssize_t moved = ::splice(channel->fd(), nullptr, pipeFd, nullptr, size,
                                       SPLICE_F_MOVE | SPLICE_F_NONBLOCK);
        if (moved >= 0) {
            return static_cast<int>(moved);
        }
        if (errno != EAGAIN && errno != EINTR) {
            rec.lastError = errno;
            return 0;
        }
        if (!waitForData && errno == EAGAIN) {
            return -1;
        }
        if (const int waitError = channel->Wait(POLLIN, timeoutSeconds); waitError != 0) {
            rec.lastError = waitError;
            return 0;
        }
    }
}

bool SockReceiveAll(size_t size, void* buffer, SocketConnection& rec, int timeoutSeconds) {
    if (size == 0) {
        return true;
    }
    if (buffer == nullptr) {
        return false;
    }
    auto* out = static_cast<char*>(buffer);
    size_t done = 0;
    while (done < size) {
        const int got = SockReceive(timeoutSeconds, rec, out + done, size - done);
        if (got <= 0) {
            return false;
        }
        done += static_cast<size_t>(got);
    }
    return true;
}

int SockReadLine(SocketConnection& rec, char* buffer, int limit, int timeoutSeconds) {
    if (buffer == nullptr || limit < 1) {
        return 0;
    }
    auto channel = ConnectedChannel(rec);
    if (!channel) {
        return 0;
    }
    const int blockTimeout = timeoutSeconds == 0 ? kSockNoTimeout : timeoutSeconds;
    ReadAhead& ahead = channel->readAhead();
    const auto room = static_cast<size_t>(limit);
    size_t stored = 0;
    for (;;) {
        if (ahead.Empty()) {
            const int got =
                ReceiveOn(blockTimeout, rec, *channel, ahead.Space(), ReadAhead::kBlockBytes);
            if (got <= 0) {
                return 0;
            }
            ahead.Filled(static_cast<size_t>(got));
        }
        const std::string_view waiting = ahead.Bytes().substr(0, room - stored);
        const size_t lineFeed = waiting.find('\n');
        const size_t count = lineFeed == std::string_view::npos ? waiting.size() : lineFeed + 1;
        stored += ahead.Take(buffer + stored, count);
        if (lineFeed != std::string_view::npos) {
            buffer[stored] = '\0';
            return static_cast<int>(stored);
        }
        if (stored == room) {
            // A line that never ends must not keep its reader busy: the limit ends it.
            rec.lastError = EMSGSIZE;
            return 0;
        }
    }
}

int SockClose(SocketConnection& rec) {
    auto channel = SocketAccess::Take(rec);
    if (!channel) {
        return -1;
    }
    rec.connected.store(0);
    // Wakes a call blocked on it; the descriptors close when that call lets go.
    channel->Interrupt();
    return 0;
}

}  // namespace lumio
