#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

// The socket plumbing the test servers share, so that each of them is only its responder: a
// listener on 127.0.0.1 on a port the kernel picks, an accept loop on its own thread that gives
// every connection a thread of its own, a bounded read of the request head, writes that send
// every byte, and a stop that ends every wait at once and joins every thread.
//
//     LoopbackServer server([](LoopbackConnection& connection) {
//         const LoopbackConnection::Head head = connection.ReadHead();
//         connection.WriteAll("HTTP/1.1 204 No Content\r\n\r\n");
//     });   // the connection closes when the handler returns
namespace lumio::test {

// Owns one descriptor and closes it once.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    ~UniqueFd();
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.Release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int get() const { return fd_; }
    int Release();

private:
    int fd_ = -1;
};

struct LoopbackListener {
    UniqueFd fd;
    uint16_t port = 0;
};

// A socket listening on 127.0.0.1 with the given accept queue; throws std::runtime_error.
LoopbackListener ListenOnLoopback(int backlog);

// One accepted connection, seen from the handler's thread. Every wait ends when the server
// stops; reading is bounded by kReadLimit from the moment the connection was accepted.
class LoopbackConnection {
public:
    static constexpr auto kReadLimit = std::chrono::seconds(10);
    static constexpr std::size_t kHeadLimit = 64 * 1024;

    struct Head {
        std::string bytes;      // up to and including the blank line, or all that came
        bool complete = false;  // the blank line arrived
    };

    LoopbackConnection(int fd, int stopFd, int index);

    int index() const { return index_; }  // 0-based, in the order of acceptance

    // Reads up to the blank line after the request head; lines may end in LF alone. Bytes
    // that came after it are kept for ReadBody.
    Head ReadHead();
    // The next length bytes after the head, or fewer when the peer or the time limit ends
    // first.
    std::string ReadBody(std::size_t length);
    // False when the peer went or the server stopped before every byte was sent.
    bool WriteAll(std::string_view bytes);
    // Sends nothing for this long; false when the server stopped meanwhile.
    bool Pause(std::chrono::milliseconds duration);
    // Reads and drops whatever comes until the peer closes or the server stops.
    void HoldUntilPeerOrStop();
    // Sends FIN while the connection stays open for reading.
    void EndWrites();
    // Makes the close that follows the handler an abort (RST).
    void AbortOnClose();

private:
    bool WaitReady(short events, int timeoutMs) const;
    bool ReadSome();

    int fd_;
    int stopFd_;
    int index_;
    std::chrono::steady_clock::time_point readDeadline_;
    std::string pending_;
};

class LoopbackServer {
public:
    using Handler = std::function<void(LoopbackConnection&)>;

    // Starts listening and accepting at once; the handler runs on each connection's thread.
    explicit LoopbackServer(Handler handler);
    // Stops: every wait of a handler ends, every thread is joined, every socket is closed.
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    uint16_t port() const { return port_; }
    int ConnectionCount() const;  // accepted so far
    // Shuts down every open connection now (the listener stays).
    void ShutdownOpenConnections();

private:
    void AcceptLoop();
    void Serve(int fd, int index);

    Handler handler_;
    UniqueFd listenFd_;
    UniqueFd stopFd_;
    uint16_t port_ = 0;

    mutable std::mutex mutex_;
    std::set<int> open_;  // accepted and not yet closed; closed only under mutex_
    int accepted_ = 0;
    // A connection's thread by its index, until it is joined: at the next accept once its
    // handler has returned (finished_), so a server that lives for thousands of connections
    // keeps no ended thread's stack, else when the server stops.
    std::map<int, std::thread> workers_;
    std::vector<int> finished_;
    std::thread acceptor_;  // last: it uses every member above
};

}  // namespace lumio::test
