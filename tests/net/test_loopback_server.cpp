#include "support/loopback_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <future>
#include <iterator>
#include <memory>
#include <string>

namespace lumio {
namespace {

using test::LoopbackConnection;
using test::LoopbackServer;
using test::UniqueFd;

UniqueFd ConnectTo(uint16_t port) {
    UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (fd.get() < 0 ||
        ::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        return UniqueFd();
    }
    return fd;
}

bool SendText(const UniqueFd& fd, const std::string& text) {
    return ::send(fd.get(), text.data(), text.size(), MSG_NOSIGNAL) ==
           static_cast<ssize_t>(text.size());
}

struct Received {
    LoopbackConnection::Head head;
    std::string body;
};

// Every test server reads its requests through this; a head cut at the wrong blank line would
// hand a responder half a header or eat the body.
TEST(LoopbackServerTest, HeadEndsAtTheFirstBlankLineWhateverTheLineEnds) {
    struct Case {
        std::string sent;
        std::string head;
        bool complete;
        std::string body;
    };
    const Case cases[] = {
        {"GET / HTTP/1.1\r\nA: b\r\n\r\nBODY", "GET / HTTP/1.1\r\nA: b\r\n\r\n", true, "BODY"},
        {"GET / HTTP/1.1\nA: b\n\nBODY", "GET / HTTP/1.1\nA: b\n\n", true, "BODY"},
        {"GET / HTTP/1.1\nA: b\n\r\nBODY", "GET / HTTP/1.1\nA: b\n\r\n", true, "BODY"},
        {"GET / HTTP/1.1\r\n\r\nBO\r\n\r\nDY", "GET / HTTP/1.1\r\n\r\n", true, "BO\r\n"},
        {"GET / HTTP/1.1\r\nA: b\r\n", "GET / HTTP/1.1\r\nA: b\r\n", false, ""},
    };
    for (const Case& c : cases) {
        std::promise<Received> received;
        LoopbackServer server([&](LoopbackConnection& connection) {
            Received got;
            got.head = connection.ReadHead();
            got.body = connection.ReadBody(4);
            received.set_value(got);
        });
        const UniqueFd client = ConnectTo(server.port());
        ASSERT_TRUE(SendText(client, c.sent)) << c.sent;
        ::shutdown(client.get(), SHUT_WR);  // the peer's end stands for a head that never ends
        const Received got = received.get_future().get();
        EXPECT_EQ(got.head.bytes, c.head) << c.sent;
        EXPECT_EQ(got.head.complete, c.complete) << c.sent;
        if (c.complete) {
            EXPECT_EQ(got.body, c.body) << c.sent;
        }
    }
}

// A client that stops reading must not keep the server (and so the test) from ending.
TEST(LoopbackServerTest, StopEndsAWriteToAPeerThatNeverReads) {
    std::promise<bool> written;
    auto server = std::make_unique<LoopbackServer>([&](LoopbackConnection& connection) {
        connection.ReadHead();
        written.set_value(connection.WriteAll(std::string(64 << 20, 'x')));
    });
    const UniqueFd client = ConnectTo(server->port());
    ASSERT_TRUE(SendText(client, "GET / HTTP/1.1\r\n\r\n"));
    char byte = 0;
    ASSERT_EQ(::recv(client.get(), &byte, 1, 0), 1);  // the write is under way; no more is read
    server.reset();
    EXPECT_FALSE(written.get_future().get());
}

TEST(LoopbackServerTest, ShuttingDownOpenConnectionsEndsAHoldAndTheListenerStays) {
    std::promise<void> holding;
    std::promise<void> released;
    LoopbackServer server([&](LoopbackConnection& connection) {
        if (connection.index() == 0) {
            holding.set_value();
            connection.HoldUntilPeerOrStop();
            released.set_value();
        }
    });
    const UniqueFd first = ConnectTo(server.port());
    ASSERT_GE(first.get(), 0);
    holding.get_future().get();
    server.ShutdownOpenConnections();
    released.get_future().get();
    char byte = 0;
    EXPECT_EQ(::recv(first.get(), &byte, 1, 0), 0);  // the client sees the end

    const UniqueFd second = ConnectTo(server.port());
    EXPECT_GE(second.get(), 0);
    EXPECT_EQ(::recv(second.get(), &byte, 1, 0), 0);
    EXPECT_EQ(server.ConnectionCount(), 2);
}

// The demo site serves thousands of connections in one run: a thread whose connection has
// ended must not keep its stack until the server stops.
TEST(LoopbackServerTest, EndedConnectionsKeepNoThreadStack) {
    LoopbackServer server([](LoopbackConnection& connection) { connection.WriteAll("x"); });
    const auto serveOne = [&] {
        const UniqueFd client = ConnectTo(server.port());
        char bytes[2];
        while (client.get() >= 0 && ::recv(client.get(), bytes, sizeof bytes, 0) > 0) {
        }
    };
    const auto mappings = [] {
        std::ifstream maps("/proc/self/maps");
        return std::count(std::istreambuf_iterator<char>(maps), std::istreambuf_iterator<char>(),
                          '\n');
    };
    for (int i = 0; i < 10; ++i) {
        serveOne();
    }
    const auto before = mappings();
    for (int i = 0; i < 300; ++i) {
        serveOne();
    }
    // An ended thread that is never joined keeps its stack and guard page mapped: 600 more.
    EXPECT_LT(mappings() - before, 50);
    EXPECT_EQ(server.ConnectionCount(), 310);
}

}  // namespace
}  // namespace lumio
