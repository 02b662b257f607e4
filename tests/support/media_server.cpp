#include "support/media_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <stdexcept>
#include <thread>

namespace lumio::test {

struct MediaServer::State {
    std::mutex mutex;
    std::condition_variable stopped;
    bool stopping = false;
    int listenFd = -1;
    int wakePipe[2] = {-1, -1};
    uint16_t port = 0;
    std::map<std::string, MediaResource> resources;
    std::vector<MediaRequest> requests;
    std::set<int> clients;
    std::vector<std::thread> threads;
    std::mt19937 random;
    std::thread acceptor;

    void AcceptLoop();
    void Serve(int fd);
    bool SendAll(int fd, const char* data, size_t size);
    // Sends body[from, to) at the resource's pace, stopping before dropAt; false when broken.
    bool SendBody(int fd, const std::string& body, uint64_t from, uint64_t to, uint64_t dropAt,
                  uint64_t bytesPerSecond);
    // Takes the smallest listed offset within [from, to) out of the list (UINT64_MAX: none).
    static uint64_t TakeOffset(std::vector<uint64_t>& offsets, uint64_t from, uint64_t to);
    // Waits until the peer closes the connection or the server stops.
    void HoldUntilClosed(int fd);
    bool Sleep(std::chrono::milliseconds duration);
};

namespace {

// Reads up to the empty line; bare line feeds end lines too (some clients send them).
std::string ReadRequestHeader(int fd) {
    std::string header;
    char c;
    while (header.size() < 16384) {
        const ssize_t n = recv(fd, &c, 1, 0);
        if (n <= 0)
            return {};
        if (c == '\r')
            continue;
        header.push_back(c);
        if (header.size() >= 2 && header.compare(header.size() - 2, 2, "\n\n") == 0)
            return header;
    }
    return {};
}

std::string HeaderValue(const std::string& header, const std::string& name) {
    std::string lower = header;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char ch) { return std::tolower(ch); });
    const size_t at = lower.find("\n" + name + ":");
    if (at == std::string::npos)
        return {};
    size_t start = at + 1 + name.size() + 1;
    while (start < header.size() && header[start] == ' ')
        ++start;
    const size_t end = header.find('\n', start);
    return header.substr(start, end - start);
}

const char* Reason(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 206:
            return "Partial Content";
        case 301:
            return "Moved Permanently";
        case 302:
            return "Found";
        case 401:
            return "Unauthorized";
        case 404:
            return "Not Found";
        case 407:
            return "Proxy Authentication Required";
        case 416:
            return "Range Not Satisfiable";
        case 500:
            return "Internal Server Error";
        case 503:
            return "Service Unavailable";
        default:
            return "Status";
    }
}

}  // namespace

MediaServer::MediaServer(uint32_t randomSeed) : state_(std::make_shared<State>()) {
    state_->random.seed(randomSeed);
    state_->listenFd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    if (state_->listenFd < 0 ||
        bind(state_->listenFd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        listen(state_->listenFd, 64) != 0 ||
        getsockname(state_->listenFd, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        pipe2(state_->wakePipe, O_CLOEXEC) != 0)
        throw std::runtime_error("media server cannot listen");
    state_->port = ntohs(address.sin_port);
    state_->acceptor = std::thread([state = state_] { state->AcceptLoop(); });
}

MediaServer::~MediaServer() {
    std::vector<std::thread> threads;
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        state_->stopping = true;
        for (int fd : state_->clients)
            shutdown(fd, SHUT_RDWR);
    }
    state_->stopped.notify_all();
    const char wake = 1;
    (void)!write(state_->wakePipe[1], &wake, 1);
    state_->acceptor.join();
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        threads.swap(state_->threads);
    }
    for (std::thread& thread : threads)
        thread.join();
    close(state_->listenFd);
    close(state_->wakePipe[0]);
    close(state_->wakePipe[1]);
}

MediaResource& MediaServer::Add(const std::string& path, std::string body) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    MediaResource& resource = state_->resources[path];
    resource = MediaResource{};
    resource.body = std::move(body);
    return resource;
}

uint16_t MediaServer::port() const {
    return state_->port;
}

std::string MediaServer::Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(state_->port) + path;
}

std::vector<MediaRequest> MediaServer::Requests() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->requests;
}

void MediaServer::DropAllConnections() {
    std::lock_guard<std::mutex> lock(state_->mutex);
    for (int fd : state_->clients)
        shutdown(fd, SHUT_RDWR);
}

void MediaServer::State::AcceptLoop() {
    for (;;) {
        pollfd fds[2] = {{listenFd, POLLIN, 0}, {wakePipe[0], POLLIN, 0}};
        if (poll(fds, 2, -1) < 0)
            continue;
        if (fds[1].revents != 0)
            return;
        const int fd = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        std::lock_guard<std::mutex> lock(mutex);
        if (stopping) {
            close(fd);
            return;
        }
        clients.insert(fd);
        threads.emplace_back([this, fd] { Serve(fd); });
    }
}

bool MediaServer::State::Sleep(std::chrono::milliseconds duration) {
    std::unique_lock<std::mutex> lock(mutex);
    return !stopped.wait_for(lock, duration, [this] { return stopping; });
}

bool MediaServer::State::SendAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = send(fd, data, size, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

bool MediaServer::State::SendBody(int fd, const std::string& body, uint64_t from, uint64_t to,
                                  uint64_t dropAt, uint64_t bytesPerSecond) {
    const uint64_t stop = std::min(to, dropAt);
    const uint64_t piece = bytesPerSecond > 0 ? std::max<uint64_t>(bytesPerSecond / 20, 1) : 65536;
    for (uint64_t at = from; at < stop;) {
        const uint64_t n = std::min(piece, stop - at);
        if (!SendAll(fd, body.data() + at, n))
            return false;
        at += n;
        if (bytesPerSecond > 0 && !Sleep(std::chrono::milliseconds(n * 1000 / bytesPerSecond)))
            return false;
    }
    return stop == to;
}

uint64_t MediaServer::State::TakeOffset(std::vector<uint64_t>& offsets, uint64_t from,
                                        uint64_t to) {
    auto chosen = offsets.end();
    for (auto it = offsets.begin(); it != offsets.end(); ++it)
        if (*it >= from && *it < to && (chosen == offsets.end() || *it < *chosen))
            chosen = it;
    if (chosen == offsets.end())
        return UINT64_MAX;
    const uint64_t offset = *chosen;
    offsets.erase(chosen);
    return offset;
}

void MediaServer::State::HoldUntilClosed(int fd) {
    while (Sleep(std::chrono::milliseconds(20))) {
        char byte;
        const ssize_t n = recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK))
            return;
    }
}

void MediaServer::State::Serve(int fd) {
    const std::string header = ReadRequestHeader(fd);
    MediaResource resource;
    bool known = false;
    int answerStatus = 0;
    uint64_t dropAt = UINT64_MAX;
    uint64_t stallAt = UINT64_MAX;
    double dropDraw = 1.0;
    uint64_t dropFraction = 0;
    std::string path;
    if (!header.empty()) {
        const size_t pathStart = header.find(' ') + 1;
        const size_t pathEnd = header.find(' ', pathStart);
        MediaRequest request{header.substr(pathStart, pathEnd - pathStart),
                             HeaderValue(header, "range"), header};
        std::lock_guard<std::mutex> lock(mutex);
        requests.push_back(request);
        path = request.path;
        path = path.substr(0, path.find('?'));
        auto found = resources.find(path);
        if (found != resources.end()) {
            known = true;
            if (found->second.failFirst > 0) {
                --found->second.failFirst;
                answerStatus = found->second.failStatus;
            }
            resource = found->second;
            dropDraw = std::uniform_real_distribution<double>(0.0, 1.0)(random);
            dropFraction = random();
        }
    }
    auto finish = [&] {
        std::lock_guard<std::mutex> lock(mutex);
        clients.erase(fd);
        close(fd);
    };
    if (header.empty())
        return finish();
    if (!known)
        answerStatus = 404;
    if (answerStatus == 0 && resource.status != 200)
        answerStatus = resource.status;
    if (answerStatus != 0) {
        std::string reply =
            "HTTP/1.1 " + std::to_string(answerStatus) + " " + Reason(answerStatus) + "\r\n";
        if (!resource.location.empty())
            reply += "Location: " + resource.location + "\r\n";
        reply += "Content-Length: 0\r\nConnection: close\r\n\r\n";
        SendAll(fd, reply.data(), reply.size());
        return finish();
    }

    const std::string& body = resource.body;
    const uint64_t size = body.size();
    std::string reply;
    std::string extra = "Content-Type: " + resource.contentType + "\r\n";
    if (!resource.fileName.empty())
        extra += "Content-Disposition: attachment; filename=\"" + resource.fileName + "\"\r\n";

    if (resource.chunked) {
        reply = "HTTP/1.1 200 OK\r\n" + extra +
                "Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n";
        bool ok = SendAll(fd, reply.data(), reply.size());
        for (uint64_t at = 0; ok && at < size; at += resource.chunkSize) {
            const uint64_t n = std::min<uint64_t>(resource.chunkSize, size - at);
            char line[32];
            snprintf(line, sizeof(line), "%llx\r\n", static_cast<unsigned long long>(n));
            ok = SendAll(fd, line, strlen(line)) && SendAll(fd, body.data() + at, n) &&
                 SendAll(fd, "\r\n", 2);
        }
        if (ok && !resource.breakChunkedBeforeEnd)
            SendAll(fd, "0\r\n\r\n", 5);
        return finish();
    }

    uint64_t from = 0;
    uint64_t to = size;
    bool partial = false;
    const std::string range = HeaderValue(header, "range");
    if (resource.ranges && range.rfind("bytes=", 0) == 0) {
        const size_t dash = range.find('-');
        from = std::stoull(range.substr(6, dash - 6));
        const std::string last = range.substr(dash + 1);
        if (!last.empty())
            to = std::min<uint64_t>(size, std::stoull(last) + 1);
        if (from >= size && size > 0) {
            reply = "HTTP/1.1 416 Range Not Satisfiable\r\nContent-Range: bytes */" +
                    std::to_string(size) + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
            SendAll(fd, reply.data(), reply.size());
            return finish();
        }
        from -= std::min(from, resource.rangeStartsEarlierBy);
        partial = true;
    }
    reply = partial ? "HTTP/1.1 206 Partial Content\r\n" : "HTTP/1.1 200 OK\r\n";
    reply += extra;
    if (partial && size > 0)
        reply += "Content-Range: bytes " + std::to_string(from) + "-" + std::to_string(to - 1) +
                 "/" + std::to_string(size) + "\r\n";
    reply += "Content-Length: " + std::to_string(to - from) + "\r\nConnection: close\r\n\r\n";

    if (to > from) {
        std::lock_guard<std::mutex> lock(mutex);
        MediaResource& live = resources[path];
        dropAt = TakeOffset(live.dropAtOffsets, from, to);
        stallAt = TakeOffset(live.stallAtOffsets, from, to);
        if (dropAt == UINT64_MAX && dropDraw < resource.dropChance)
            dropAt = from + dropFraction % (to - from);
        if (resource.bodyEndsAt >= from && resource.bodyEndsAt < to)
            dropAt = std::min(dropAt, resource.bodyEndsAt);
    }
    SendAll(fd, reply.data(), reply.size());
    if (stallAt < dropAt) {
        if (SendBody(fd, body, from, stallAt, UINT64_MAX, resource.bytesPerSecond) ||
            stallAt == from)
            HoldUntilClosed(fd);
    } else {
        SendBody(fd, body, from, to, dropAt, resource.bytesPerSecond);
    }
    finish();
}

}  // namespace lumio::test
