#include "support/stalled_listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace lumio::test {

namespace {

constexpr int kMaxFillers = 16;
constexpr int kPendingProofMs = 300;

// Starts a non-blocking connect; returns the socket and whether it completed within waitMs.
int StartConnect(const sockaddr_in& address, int waitMs, bool& completed) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    completed = false;
    if (fd < 0) {
        return -1;
    }
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
        completed = true;
        return fd;
    }
    if (errno != EINPROGRESS) {
        ::close(fd);
        return -1;
    }
    pollfd p{fd, POLLOUT, 0};
    completed = ::poll(&p, 1, waitMs) > 0;
    return fd;
}

}  // namespace

StalledListener::StalledListener() {
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listenFd_ < 0 ||
        ::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listenFd_, 0) != 0 ||
        ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        if (listenFd_ >= 0) {
            ::close(listenFd_);
        }
        throw std::runtime_error("StalledListener: cannot listen on 127.0.0.1");
    }
    port_ = ntohs(address.sin_port);
    // Fill the queue until a connect no longer completes; that one stays as a filler too.
    for (int i = 0; i < kMaxFillers; ++i) {
        bool completed = false;
        const int fd = StartConnect(address, kPendingProofMs, completed);
        if (fd < 0) {
            break;
        }
        fillers_.push_back(fd);
        if (!completed) {
            return;
        }
    }
    for (int fd : fillers_) {
        ::close(fd);
    }
    ::close(listenFd_);
    throw std::runtime_error("StalledListener: the accept queue did not fill");
}

StalledListener::~StalledListener() {
    for (int fd : fillers_) {
        ::close(fd);
    }
    ::close(listenFd_);
}

}  // namespace lumio::test
