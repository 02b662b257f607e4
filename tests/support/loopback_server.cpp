/*
 * Every blocking wait polls its socket together with one eventfd, the stop signal. The destructor
 * makes the eventfd readable and nothing ever reads it, so it stays readable and wakes every
 * current and later wait. The accept thread starts one thread per connection and keeps it in
 * workers_ by index. Serve closes the socket under the mutex and queues its index; the next accept
 * joins and drops that thread, and the destructor joins whatever remains.
 */
#include "support/loopback_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>
#include <utility>

namespace lumio::test {
namespace {

// Where the blank line that ends a request head ends, or npos.
std::size_t HeadEnd(const std::string& bytes) {
    // Takes the earlier of "\n\n" and "\n\r\n". Example: "GET / HTTP/1.1\r\n\r\nbody" finds
    // "\n\r\n" at 15 and returns 18, where "body" starts.
    const std::size_t bare = bytes.find("\n\n");
    const std::size_t crlf = bytes.find("\n\r\n");
    if (bare == std::string::npos && crlf == std::string::npos) {
        return std::string::npos;
    }
    // The bare ending wins when it is the only one found or comes first.
    if (crlf == std::string::npos || (bare != std::string::npos && bare < crlf)) {
        return bare + 2;
    }
    return crlf + 3;
}

}  // namespace

UniqueFd::~UniqueFd() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
        // old takes over the previous descriptor and closes it as the scope ends; a self-move is
        // skipped so it never closes the descriptor it keeps.
        UniqueFd old(fd_);
        fd_ = other.Release();
    }
    return *this;
}

int UniqueFd::Release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

LoopbackListener ListenOnLoopback(int backlog) {
    LoopbackListener listener;
    listener.fd = UniqueFd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // The port stays 0, so the kernel picks one, and getsockname then reads it back.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    const int fd = listener.fd.get();
    // A failed socket() leaves -1, which is checked here with the other steps; the listener's
    // UniqueFd closes whatever was opened when the throw happens.
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, backlog) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        throw std::runtime_error("cannot listen on 127.0.0.1");
    }
    listener.port = ntohs(address.sin_port);
    return listener;
}

LoopbackConnection::LoopbackConnection(int fd, int stopFd, int index)
    : fd_(fd),
      stopFd_(stopFd),
      index_(index),
      readDeadline_(std::chrono::steady_clock::now() + kReadLimit) {}

bool LoopbackConnection::WaitReady(short events, int timeoutMs) const {
    pollfd fds[2] = {{fd_, events, 0}, {stopFd_, POLLIN, 0}};
    for (;;) {
        const int n = ::poll(fds, 2, timeoutMs);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // A timeout (n == 0), an error or a readable stop signal all give false. POLLHUP or
        // POLLERR on the socket give true, leaving the following recv or send to report the
        // failure.
        return n > 0 && fds[1].revents == 0 && fds[0].revents != 0;
    }
}

bool LoopbackConnection::ReadSome() {
    // duration_cast truncates, so less than 1 ms left counts as 0 and ends reading without a poll.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        readDeadline_ - std::chrono::steady_clock::now());
    if (left.count() <= 0 || !WaitReady(POLLIN, static_cast<int>(left.count()))) {
        return false;
    }
    char buffer[4096];
    const ssize_t got = ::recv(fd_, buffer, sizeof buffer, 0);
    // 0 means the peer closed its side, which ends reading just like an error.
    if (got <= 0) {
        return false;
    }
    pending_.append(buffer, static_cast<std::size_t>(got));
    return true;
}

LoopbackConnection::Head LoopbackConnection::ReadHead() {
    for (;;) {
        // Bytes after the head stay in pending_ for ReadBody.
        if (const std::size_t end = HeadEnd(pending_); end != std::string::npos) {
            Head head{pending_.substr(0, end), true};
            pending_.erase(0, end);
            return head;
        }
        // Once 64 KiB are buffered without a blank line, or a read fails, all the buffered bytes
        // are returned as incomplete and the buffer is emptied.
        if (pending_.size() >= kHeadLimit || !ReadSome()) {
            return Head{std::exchange(pending_, {}), false};
        }
    }
}

std::string LoopbackConnection::ReadBody(std::size_t length) {
    while (pending_.size() < length && ReadSome()) {
    }
    // When the loop ended early, substr returns the shorter buffer, so the body is what arrived.
    std::string body = pending_.substr(0, length);
    pending_.erase(0, body.size());
    return body;
}

bool LoopbackConnection::WriteAll(std::string_view bytes) {
    while (!bytes.empty()) {
        // No timeout: only socket readiness, a socket error or the stop signal end the wait.
        if (!WaitReady(POLLOUT, -1)) {
            return false;
        }
        // Never blocking in send keeps a stop prompt even when the peer reads nothing.
        const ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
                // The send is retried after another poll; anything else ends the write.
                continue;
            }
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

bool LoopbackConnection::Pause(std::chrono::milliseconds duration) {
    pollfd stop{stopFd_, POLLIN, 0};
    // Negative durations become 0, so poll only checks the stop signal. A return of 0 is a timeout
    // with no stop (true); 1 or an error gives false.
    const auto ms = std::max<std::chrono::milliseconds::rep>(duration.count(), 0);
    return ::poll(&stop, 1, static_cast<int>(ms)) == 0;
}

void LoopbackConnection::HoldUntilPeerOrStop() {
    char sink[4096];
    // Ends on the stop signal, or when recv returns 0 (the peer closed) or fails.
    while (WaitReady(POLLIN, -1)) {
        if (::recv(fd_, sink, sizeof sink, 0) <= 0) {
            return;
        }
    }
}

void LoopbackConnection::EndWrites() {
    ::shutdown(fd_, SHUT_WR);
}

void LoopbackConnection::AbortOnClose() {
    // Linger on with a zero timeout makes the later close send RST instead of FIN.
    const linger hard{1, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
}

LoopbackServer::LoopbackServer(Handler handler) : handler_(std::move(handler)) {
    LoopbackListener listener = ListenOnLoopback(64);
    listenFd_ = std::move(listener.fd);
    port_ = listener.port;
    // The counter starts at 0, so the stop signal is not readable until the destructor writes.
    stopFd_ = UniqueFd(::eventfd(0, EFD_CLOEXEC));
    if (stopFd_.get() < 0) {
        throw std::runtime_error("cannot make the stop signal");
    }
    // Started last, once every member the loop uses is ready.
    acceptor_ = std::thread([this] { AcceptLoop(); });
}

LoopbackServer::~LoopbackServer() {
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(stopFd_.get(), &one, sizeof one);
    // The acceptor is joined first, so workers_ no longer changes while it is walked.
    acceptor_.join();
    // The acceptor is gone, so no worker is added any more.
    for (auto& [index, worker] : workers_) {
        worker.join();
    }
}

int LoopbackServer::ConnectionCount() const {
    std::lock_guard lock(mutex_);
    return accepted_;
}

void LoopbackServer::ShutdownOpenConnections() {
    std::lock_guard lock(mutex_);
    for (const int fd : open_) {
        ::shutdown(fd, SHUT_RDWR);
    }
}

void LoopbackServer::AcceptLoop() {
    pollfd fds[2] = {{listenFd_.get(), POLLIN, 0}, {stopFd_.get(), POLLIN, 0}};
    for (;;) {
        if (::poll(fds, 2, -1) < 0) {
            continue;
        }
        // The stop signal is checked before the listener, so a pending connection is not accepted
        // after stop.
        if (fds[1].revents != 0) {
            return;
        }
        const int fd = ::accept4(listenFd_.get(), nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            continue;
        }
        std::lock_guard lock(mutex_);
        // A finished worker has nothing left to do once it has noted its end.
        for (const int done : finished_) {
            // Threads listed here have already noted their end under this lock, so join waits at
            // most for them to return.
            workers_.at(done).join();
            workers_.erase(done);
        }
        finished_.clear();
        open_.insert(fd);
        const int index = accepted_++;
        // index is both the map key and the connection's number, so finished_ entries match
        // workers_ keys.
        workers_.emplace(index, std::thread([this, fd, index] { Serve(fd, index); }));
    }
}

void LoopbackServer::Serve(int fd, int index) {
    {
        // The connection does not close fd; the block ends its life before fd is closed below.
        LoopbackConnection connection(fd, stopFd_.get(), index);
        handler_(connection);
    }
    // Closed under the lock, so ShutdownOpenConnections never meets a reused number.
    std::lock_guard lock(mutex_);
    open_.erase(fd);
    ::close(fd);
    // Joined at the next accept, or by the destructor if no accept follows.
    finished_.push_back(index);
}

}  // namespace lumio::test
