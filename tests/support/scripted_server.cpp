/*
 * Builds byte-level scripts as lists of steps and plays them on each connection of a loopback
 * server. For every accepted connection State::Serve reads one request head plus any
 * Content-Length body, records it under the mutex and signals requestArrived, then asks the
 * responder for a Script and plays it. Playing stops at the first failed write or pause, and a
 * Hold, Close, Reset or Repeat step always ends it, so any steps after them never run.
 */
#include "support/scripted_server.h"

#include <cctype>
#include <condition_variable>
#include <cstdlib>
#include <mutex>

#include "support/loopback_server.h"

namespace lumio::test {

// Each builder appends one step and returns the script itself so calls can be chained; the fields
// a kind does not use stay default.
Script& Script::Write(std::string bytes) {
    steps_.push_back({Step::Kind::kWrite, std::move(bytes), {}});
    return *this;
}

Script& Script::Repeat(std::string bytes) {
    steps_.push_back({Step::Kind::kRepeat, std::move(bytes), {}});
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

std::size_t DeclaredBodyLength(const std::string& head) {
    std::string lower = head;
    for (char& c : lower) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    // Searching a lowercased copy for a leading newline makes the match case-insensitive and skips
    // the request line; 16 is the length of the searched text, so strtoul starts right after the
    // colon and skips any spaces itself. A head without the header gives a body length of 0.
    const auto at = lower.find("\ncontent-length:");
    if (at == std::string::npos) {
        return 0;
    }
    return std::strtoul(lower.c_str() + at + 16, nullptr, 10);
}

// The request head and the body it declares.
std::string ReadRequest(LoopbackConnection& connection) {
    LoopbackConnection::Head head = connection.ReadHead();
    // An incomplete head is returned as it stands, and no body is read.
    if (!head.complete) {
        return std::move(head.bytes);
    }
    return head.bytes + connection.ReadBody(DeclaredBodyLength(head.bytes));
}

// Plays the script; returns when the connection may be closed.
void Play(const Script& script, LoopbackConnection& connection) {
    for (const Script::Step& step : script.steps()) {
        switch (step.kind) {
            case Script::Step::Kind::kWrite:
                if (!connection.WriteAll(step.bytes)) {
                    return;
                }
                break;
            case Script::Step::Kind::kRepeat:
                // Writes until WriteAll fails, when the peer is gone or the server stops, and then
                // ends the script.
                while (connection.WriteAll(step.bytes)) {
                }
                return;
            case Script::Step::Kind::kPause:
                if (!connection.Pause(step.pause)) {
                    return;
                }
                break;
            case Script::Step::Kind::kHold:
                connection.HoldUntilPeerOrStop();
                return;
            case Script::Step::Kind::kClose:
                return;
            case Script::Step::Kind::kReset:
                // Ends the script right after AbortOnClose, so nothing more is written on this
                // connection.
                connection.AbortOnClose();
                return;
        }
    }
}

}  // namespace

struct ScriptedServer::State {
    explicit State(Responder playing) : responder(std::move(playing)) {}

    void Serve(LoopbackConnection& connection) {
        // The request is recorded and signalled before the responder runs, so WaitForRequests can
        // succeed while the script is still being chosen or played.
        std::string request = ReadRequest(connection);
        {
            std::lock_guard lock(mutex);
            requests.push_back(request);
        }
        requestArrived.notify_all();
        Play(responder(request, connection.index()), connection);
    }

    Responder responder;
    mutable std::mutex mutex;
    mutable std::condition_variable requestArrived;
    std::vector<std::string> requests;
    // Declared last, so it is constructed after and destroyed before the members that the Serve
    // callback uses.
    LoopbackServer server{[this](LoopbackConnection& connection) { Serve(connection); }};
};

// Every connection gets a copy of the same script, whatever its request or index.
ScriptedServer::ScriptedServer(Script script)
    : ScriptedServer(Responder([script](const std::string&, int) { return script; })) {}

ScriptedServer::ScriptedServer(Responder responder)
    : state_(std::make_unique<State>(std::move(responder))) {}

ScriptedServer::~ScriptedServer() = default;

uint16_t ScriptedServer::port() const {
    return state_->server.port();
}

std::string ScriptedServer::Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port()) + path;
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
    return state_->server.ConnectionCount();
}

}  // namespace lumio::test
