#include "support/stalled_listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <stdexcept>

namespace lumio::test {

namespace {

constexpr int kMaxFillers = 16;
constexpr int kPendingProofMs = 300;

// Starts a non-blocking connect; returns the socket and whether it completed within waitMs.
UniqueFd StartConnect(const sockaddr_in& address, int waitMs, bool& completed) {
    UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    completed = false;
    if (fd.get() < 0) {
        return fd;
    }
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
        completed = true;
        return fd;
    }
    if (errno != EINPROGRESS) {
        return UniqueFd();
    }
    pollfd p{fd.get(), POLLOUT, 0};
    completed = ::poll(&p, 1, waitMs) > 0;
    return fd;
}

}  // namespace

StalledListener::StalledListener() : listener_(ListenOnLoopback(0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(listener_.port);
    // Fill the queue until a connect no longer completes; that one stays as a filler too.
    for (int i = 0; i < kMaxFillers; ++i) {
        bool completed = false;
        UniqueFd fd = StartConnect(address, kPendingProofMs, completed);
        if (fd.get() < 0) {
            break;
        }
        fillers_.push_back(std::move(fd));
        if (!completed) {
            return;
        }
    }
    throw std::runtime_error("StalledListener: the accept queue did not fill");
}

}  // namespace lumio::test
