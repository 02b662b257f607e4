#include "support/scripted_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace lumio::test {

Script& Script::Write(std::string bytes) {
    steps_.push_back({Step::Kind::kWrite, std::move(bytes), {}});
    return *this;
}

Script& Script::Pause(std::chrono::milliseconds duration) {
    steps_.push_back({Step::Kind::kPause, {}, duration});
    return *this;
}

Script& Script::Hold() {
    steps_.push_back({Step::Kind::kHold, {}, {}});
    return *this;
}

Script& Script::Close() {
    steps_.push_back({Step::Kind::kClose, {}, {}});
    return *this;
}

Script& Script::Reset() {
    steps_.push_back({Step::Kind::kReset, {}, {}});
    return *this;
}

namespace {

constexpr auto kRequestReadLimit = std::chrono::seconds(10);

// Waits for fd to report events or for the stop descriptor. True when fd is ready.
bool WaitReady(int fd, short events, int stopFd, int timeoutMs) {
    pollfd fds[2] = {{fd, events, 0}, {stopFd, POLLIN, 0}};
    for (;;) {
        const int n = ::poll(fds, 2, timeoutMs);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        return n > 0 && fds[1].revents == 0 && fds[0].revents != 0;
    }
}

size_t DeclaredBodyLength(const std::string& header) {
    std::string lower = header;
    for (char& c : lower) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    const auto at = lower.find("\ncontent-length:");
    if (at == std::string::npos) {
        return 0;
    }
    return std::strtoul(lower.c_str() + at + 16, nullptr, 10);
}

// Reads the request header and its declared body, bounded in time.
std::string ReadRequest(int fd, int stopFd) {
    const auto deadline = std::chrono::steady_clock::now() + kRequestReadLimit;
    std::string request;
    size_t wanted = std::string::npos;
    while (request.size() < wanted) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || !WaitReady(fd, POLLIN, stopFd, static_cast<int>(left.count()))) {
            break;
        }
        char buffer[4096];
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got <= 0) {
            break;
        }
        request.append(buffer, static_cast<size_t>(got));
        if (wanted == std::string::npos) {
            // A header may also end in bare line feeds, as the update check writes it.
            if (const auto end = request.find("\r\n\r\n"); end != std::string::npos) {
                wanted = end + 4 + DeclaredBodyLength(request.substr(0, end + 2));
            } else if (const auto bare = request.find("\n\n"); bare != std::string::npos) {
                wanted = bare + 2 + DeclaredBodyLength(request.substr(0, bare + 1));
            }
        }
    }
    return request;
}

bool WriteAll(int fd, int stopFd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        if (!WaitReady(fd, POLLOUT, stopFd, -1)) {
            return false;
        }
        const ssize_t sent = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EAGAIN || errno == EINTR) {
                continue;
            }
            return false;
        }
        done += static_cast<size_t>(sent);
    }
    return true;
}

void HoldUntilPeerOrStop(int fd, int stopFd) {
    char sink[4096];
    while (WaitReady(fd, POLLIN, stopFd, -1)) {
        if (::recv(fd, sink, sizeof sink, 0) <= 0) {
            return;
        }
    }
}

void Abort(int fd) {
    const linger hard{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
}

// Plays the script; returns when the connection may be closed.
void Play(const Script& script, int fd, int stopFd) {
    for (const Script::Step& step : script.steps()) {
        switch (step.kind) {
            case Script::Step::Kind::kWrite:
                if (!WriteAll(fd, stopFd, step.bytes)) {
                    return;
                }
                break;
            case Script::Step::Kind::kPause: {
                pollfd stop{stopFd, POLLIN, 0};
                if (::poll(&stop, 1, static_cast<int>(step.pause.count())) > 0) {
                    return;
                }
                break;
            }
            case Script::Step::Kind::kHold:
                HoldUntilPeerOrStop(fd, stopFd);
                return;
            case Script::Step::Kind::kClose:
                return;
            case Script::Step::Kind::kReset:
                Abort(fd);
                return;
        }
    }
}

}  // namespace

struct ScriptedServer::State {
    Responder responder;
    int listenFd = -1;
    int stopFd = -1;
    uint16_t port = 0;
    std::thread acceptThread;

    mutable std::mutex mutex;
    mutable std::condition_variable requestArrived;
    std::vector<std::string> requests;
    std::vector<std::thread> connectionThreads;
    int connections = 0;

    void Serve(int fd, int index) {
        std::string request = ReadRequest(fd, stopFd);
        {
            std::lock_guard lock(mutex);
            requests.push_back(request);
        }
        requestArrived.notify_all();
        Play(responder(request, index), fd, stopFd);
        ::close(fd);
    }

    void AcceptLoop() {
        while (WaitReady(listenFd, POLLIN, stopFd, -1)) {
            const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) {
                continue;
            }
            std::lock_guard lock(mutex);
            const int index = connections++;
            connectionThreads.emplace_back([this, fd, index] { Serve(fd, index); });
        }
    }
};

ScriptedServer::ScriptedServer(Script script)
    : ScriptedServer(Responder([script](const std::string&, int) { return script; })) {}

ScriptedServer::ScriptedServer(Responder responder) : state_(std::make_shared<State>()) {
    state_->responder = std::move(responder);
    state_->stopFd = ::eventfd(0, EFD_CLOEXEC);
    state_->listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (state_->stopFd < 0 || state_->listenFd < 0 ||
        ::bind(state_->listenFd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(state_->listenFd, 64) != 0 ||
        ::getsockname(state_->listenFd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        throw std::runtime_error("ScriptedServer: cannot listen on 127.0.0.1");
    }
    state_->port = ntohs(address.sin_port);
    state_->acceptThread = std::thread([state = state_.get()] { state->AcceptLoop(); });
}

ScriptedServer::~ScriptedServer() {
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(state_->stopFd, &one, sizeof one);
    state_->acceptThread.join();
    for (std::thread& thread : state_->connectionThreads) {
        thread.join();
    }
    ::close(state_->listenFd);
    ::close(state_->stopFd);
}

uint16_t ScriptedServer::port() const {
    return state_->port;
}

std::string ScriptedServer::Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(state_->port) + path;
}

std::vector<std::string> ScriptedServer::Requests() const {
    std::lock_guard lock(state_->mutex);
    return state_->requests;
}

bool ScriptedServer::WaitForRequests(size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(state_->mutex);
    return state_->requestArrived.wait_for(lock, timeout,
                                           [&] { return state_->requests.size() >= count; });
}

int ScriptedServer::ConnectionCount() const {
    std::lock_guard lock(state_->mutex);
    return state_->connections;
}

}  // namespace lumio::test
