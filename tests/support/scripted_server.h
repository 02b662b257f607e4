#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// A TCP server on 127.0.0.1 (ephemeral port) that plays exact byte-level scripts, for tests of
// clients that must cope with odd status lines, header variants, chunked bodies, silent peers
// and connections that break off.
//
// Every accepted connection first reads one request: the header up to the blank line, plus a
// body when the header carries Content-Length. The test can inspect those request bytes. Then
// the connection plays its script (writes, pauses, close), chosen per request by a responder
// or the same fixed script for every connection.
//
//     ScriptedServer server(Script().Write("HTTP/1.1 200 OK\r\n\r\n").Close());
//     ... client connects to 127.0.0.1:server.port() ...
//     EXPECT_THAT(server.Requests().at(0), HasSubstr("Range: bytes=0-"));
//
// Destruction ends every pause or hold at once, closes all connections and joins the threads.
namespace lumio::test {

class Script {
public:
    struct Step {
        enum class Kind { kWrite, kRepeat, kPause, kHold, kClose, kReset };
        Kind kind;
        std::string bytes;                  // kWrite, kRepeat
        std::chrono::milliseconds pause{};  // kPause
    };

    // Sends the bytes (all of them, however long).
    Script& Write(std::string bytes);
    // Sends the bytes again and again until the client goes away or the server stops: a peer
    // that never ends what it started (a line, a header).
    Script& Repeat(std::string bytes);
    // Sends nothing for this long.
    Script& Pause(std::chrono::milliseconds duration);
    // Keeps the connection open and silent until the client closes it or the server stops.
    Script& Hold();
    // Closes the connection normally (FIN). A script that ends without Close, Reset or Hold
    // also closes.
    Script& Close();
    // Aborts the connection (RST).
    Script& Reset();

    const std::vector<Step>& steps() const { return steps_; }

private:
    std::vector<Step> steps_;
};

class ScriptedServer {
public:
    // Called on the connection's thread with the request bytes and the 0-based number of the
    // connection; returns what to play.
    using Responder = std::function<Script(const std::string& request, int connectionIndex)>;

    explicit ScriptedServer(Script script);
    explicit ScriptedServer(Responder responder);
    ~ScriptedServer();
    ScriptedServer(const ScriptedServer&) = delete;
    ScriptedServer& operator=(const ScriptedServer&) = delete;

    uint16_t port() const;
    // "http://127.0.0.1:<port>" + path
    std::string Url(const std::string& path = "/") const;

    // The requests read so far, in arrival order.
    std::vector<std::string> Requests() const;
    // Waits at most timeout until count requests have been read.
    bool WaitForRequests(size_t count, std::chrono::milliseconds timeout) const;
    // Connections accepted so far.
    int ConnectionCount() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace lumio::test
