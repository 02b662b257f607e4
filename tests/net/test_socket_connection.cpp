#include "net/socket_connection.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "net/splice_pipe.h"
#include "support/scripted_server.h"
#include "support/stalled_listener.h"

namespace lumio {
namespace {

using namespace std::chrono_literals;
using test::Script;
using test::ScriptedServer;

// Upper bound for anything that must end "at once"; generous for loaded sanitizer runs.
constexpr auto kPrompt = 10s;

// The server reads a request before it plays its script, so the tests send one first.
void SendRequest(SocketConnection& rec) {
    const std::string request = "GET / HTTP/1.1\r\n\r\n";
    ASSERT_EQ(SockSend(kSockNoTimeout, rec, request.data(), request.size()),
              static_cast<int>(request.size()));
}

class ConnectedTest : public ::testing::Test {
protected:
    void Open(Script script) {
        server_ = std::make_unique<ScriptedServer>(std::move(script));
        ASSERT_TRUE(SockConnect(rec_, "127.0.0.1", server_->port())) << rec_.lastError;
        SendRequest(rec_);
    }

    // Splices pieces of at most piece bytes until the connection ends, reading each back out
    // of the pipe; what came through, in order.
    std::string SpliceToTheEnd(int piece) {
        SplicePipe pipe;
        EXPECT_TRUE(pipe.Open(64 * 1024));
        std::string moved;
        char buffer[16];
        for (int got; (got = SockSpliceToPipe(5, rec_, pipe.WriteFd(), size_t(piece))) > 0;) {
            EXPECT_LE(got, piece);
            if (::read(pipe.ReadFd(), buffer, sizeof buffer) != got) {
                ADD_FAILURE() << "the pipe holds other than the piece";
                break;
            }
            moved.append(buffer, size_t(got));
        }
        return moved;
    }

    std::unique_ptr<ScriptedServer> server_;
    SocketConnection rec_;
};

TEST(SocketConnectionTest, ConnectsToDottedAddressAndRecordsThePeer) {
    ScriptedServer server(Script().Close());
    SocketConnection rec;
    ASSERT_TRUE(SockConnect(rec, "127.0.0.1", server.port()));
    EXPECT_EQ(rec.connected.load(), 1);
    EXPECT_EQ(rec.lastError, 0);
    EXPECT_EQ(rec.address.sin_family, AF_INET);
    EXPECT_EQ(ntohs(rec.address.sin_port), server.port());
    EXPECT_EQ(ntohl(rec.address.sin_addr.s_addr), INADDR_LOOPBACK);
}

// The descriptor of this process's socket whose peer is 127.0.0.1:port (-1 when none).
int SocketConnectedTo(uint16_t port) {
    for (int fd = 0; fd < 1024; ++fd) {
        sockaddr_in peer{};
        socklen_t size = sizeof peer;
        if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &size) == 0 &&
            peer.sin_family == AF_INET && ntohs(peer.sin_port) == port) {
            return fd;
        }
    }
    return -1;
}

// Nagle's rule would hold a small write until the peer acknowledges the one before: after a
// resumed TLS handshake that is the request, kept back by the server's delayed ACK.
TEST(SocketConnectionTest, SmallWritesAreNotHeldBack) {
    ScriptedServer server(Script().Close());
    SocketConnection rec;
    ASSERT_TRUE(SockConnect(rec, "127.0.0.1", server.port()));
    const int fd = SocketConnectedTo(server.port());
    ASSERT_GE(fd, 0);
    int noDelay = 0;
    socklen_t size = sizeof noDelay;
    ASSERT_EQ(::getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &noDelay, &size), 0);
    EXPECT_NE(noDelay, 0);
}

TEST(SocketConnectionTest, UnresolvableNameFailsWithCodeOne) {
    // A label longer than 63 bytes is refused by the resolver before any query is sent.
    const std::string host = std::string(64, 'x') + ".invalid";
    SocketConnection rec;
    EXPECT_FALSE(SockConnect(rec, host, 80));
    EXPECT_EQ(rec.lastError, kSockErrorUnresolved);
    EXPECT_EQ(rec.connected.load(), 0);
}

TEST(SocketConnectionTest, HostWithBlanksOrControlsIsRefusedBeforeAnyLookUp) {
    // The address parser would take the dotted head of "127.0.0.1 junk" and connect.
    ScriptedServer server(Script().Close());
    const std::string hosts[] = {"127.0.0.1 junk", "127.0.0.1\tx", "127.0.0.1\r\nHost: x",
                                 std::string("127.0.0.1\0x", 11), "127.0.0.1\x7f"};
    for (const std::string& host : hosts) {
        SocketConnection rec;
        EXPECT_FALSE(SockConnect(rec, host, server.port())) << host;
        EXPECT_EQ(rec.lastError, kSockErrorUnresolved) << host;
    }
    EXPECT_EQ(server.ConnectionCount(), 0);
}

TEST(SocketConnectionTest, RefusedConnectCanBeRetried) {
    int port = 0;
    {
        ScriptedServer gone(Script().Close());
        port = gone.port();
    }
    SocketConnection rec;
    EXPECT_FALSE(SockConnect(rec, "127.0.0.1", static_cast<uint16_t>(port)));
    EXPECT_EQ(rec.lastError, ECONNREFUSED);
    ScriptedServer server(Script().Close());
    EXPECT_TRUE(SockConnect(rec, "127.0.0.1", server.port())) << rec.lastError;
}

TEST(SocketConnectionTest, OperationsOnUnconnectedRecordFailWithCodeTwo) {
    char buffer[8];
    SocketConnection never;
    EXPECT_EQ(SockSend(1, never, "x", 1), 0);
    EXPECT_EQ(never.lastError, kSockErrorNotConnected);
    never.lastError = 0;
    EXPECT_EQ(SockReceive(1, never, buffer, sizeof buffer), 0);
    EXPECT_EQ(never.lastError, kSockErrorNotConnected);
    never.lastError = 0;
    EXPECT_EQ(SockReadLine(never, buffer, 4, 0), 0);
    EXPECT_EQ(never.lastError, kSockErrorNotConnected);

    SocketConnection created;  // a socket, but no connect
    ASSERT_TRUE(SockCreate(created));
    EXPECT_EQ(SockProbe(1, created), 0);
    EXPECT_EQ(created.lastError, kSockErrorNotConnected);
}

TEST(SocketConnectionTest, CloseReportsWhetherThereWasASocket) {
    SocketConnection rec;
    EXPECT_EQ(SockClose(rec), -1);
    ASSERT_TRUE(SockCreate(rec));
    EXPECT_TRUE(rec.HasSocket());
    EXPECT_EQ(SockClose(rec), 0);
    EXPECT_FALSE(rec.HasSocket());
    EXPECT_EQ(SockClose(rec), -1);
}

TEST(SocketConnectionTest, ConnectExistingNeedsASocket) {
    ScriptedServer server(Script().Close());
    SocketConnection rec;
    EXPECT_FALSE(SockConnectExisting(rec, "127.0.0.1", server.port()));
    EXPECT_EQ(rec.lastError, ECANCELED);
    ASSERT_TRUE(SockCreate(rec));
    EXPECT_TRUE(SockConnectExisting(rec, "127.0.0.1", server.port()));
}

TEST_F(ConnectedTest, SendDeliversTheBytes) {
    Open(Script().Hold());
    ASSERT_TRUE(server_->WaitForRequests(1, kPrompt));
    EXPECT_EQ(server_->Requests().at(0), "GET / HTTP/1.1\r\n\r\n");
    EXPECT_EQ(SockProbe(1, rec_), 0);  // zero bytes sent, connection still fine
    EXPECT_EQ(rec_.connected.load(), 1);
}

TEST_F(ConnectedTest, ReceiveReturnsZeroWhenThePeerCloses) {
    Open(Script().Write("hi").Close());
    char buffer[16];
    ASSERT_TRUE(SockReceiveAll(2, buffer, rec_, 5));
    EXPECT_EQ(std::string(buffer, 2), "hi");
    EXPECT_EQ(SockReceive(5, rec_, buffer, sizeof buffer), 0);
}

TEST_F(ConnectedTest, ReceiveTimesOutOnSilentPeer) {
    Open(Script().Hold());
    char buffer[16];
    EXPECT_EQ(SockReceive(1, rec_, buffer, sizeof buffer), 0);
    EXPECT_EQ(rec_.lastError, ETIMEDOUT);
}

TEST_F(ConnectedTest, ReceiveAllGathersPiecesAndFailsOnEarlyClose) {
    Open(Script().Write("abc").Pause(50ms).Write("defg").Pause(50ms).Write("hi").Close());
    char buffer[16] = {};
    EXPECT_TRUE(SockReceiveAll(0, nullptr, rec_, 5));
    EXPECT_FALSE(SockReceiveAll(1, nullptr, rec_, 5));
    ASSERT_TRUE(SockReceiveAll(8, buffer, rec_, 5));
    EXPECT_EQ(std::string(buffer, 8), "abcdefgh");
    EXPECT_FALSE(SockReceiveAll(4, buffer, rec_, 5));  // only "i" is left
}

struct ReadLineCase {
    const char* name;
    std::string sent;
    int limit;
    int expected;
    std::string stored;
};

class ReadLineTest : public ConnectedTest, public ::testing::WithParamInterface<ReadLineCase> {};

TEST_P(ReadLineTest, StoresAtMostLimitBytesWithTheLineFeedAndFailsBeyond) {
    const ReadLineCase& c = GetParam();
    Open(Script().Write(c.sent + "next\n").Close());
    std::string buffer(static_cast<size_t>(c.limit) + 1, '\x7f');
    EXPECT_EQ(SockReadLine(rec_, buffer.data(), c.limit, 5), c.expected);
    if (c.expected == 0) {
        EXPECT_EQ(rec_.lastError, EMSGSIZE);
        return;
    }
    EXPECT_EQ(std::string(buffer.c_str()), c.stored);
    // What came after the line end in the same block is the next line's.
    EXPECT_EQ(SockReadLine(rec_, buffer.data(), c.limit, 5), 5);
    EXPECT_STREQ(buffer.c_str(), "next\n");
}

INSTANTIATE_TEST_SUITE_P(
    Lines, ReadLineTest,
    ::testing::Values(ReadLineCase{"ShortLine", "abc\r\n", 16, 5, "abc\r\n"},
                      ReadLineCase{"ExactlyFits", std::string(14, 'y') + "\r\n", 16, 16,
                                   std::string(14, 'y') + "\r\n"},
                      ReadLineCase{"OneByteTooLong", std::string(15, 'y') + "\r\n", 16, 0, ""},
                      ReadLineCase{"LongLine", std::string(40, 'x') + "\r\n", 16, 0, ""},
                      ReadLineCase{"EmptyLine", "\n", 16, 1, "\n"}),
    [](const auto& info) { return info.param.name; });

// A peer that never ends its line ends the read at the limit, with or without a time-out.
TEST_F(ConnectedTest, ReadLineGivesUpOnALineThatNeverEnds) {
    Open(Script().Repeat(std::string(1000, 'x')));
    std::vector<char> buffer(4099);
    auto read = std::async(std::launch::async, [&] {
        return SockReadLine(rec_, buffer.data(), static_cast<int>(buffer.size()) - 1, 0);
    });
    const bool ended = read.wait_for(kPrompt) == std::future_status::ready;
    SockClose(rec_);
    ASSERT_TRUE(ended) << "still reading an endless line";
    EXPECT_EQ(read.get(), 0);
    EXPECT_EQ(rec_.lastError, EMSGSIZE);
}

// Bytes that came with a line belong to whatever reads next: a receive or a splice.
TEST_F(ConnectedTest, BytesReadPastALineComeFirstForReceiveAndSplice) {
    Open(Script().Write("head\r\nabcdefgh").Pause(50ms).Write("ij").Close());
    char line[32];
    ASSERT_EQ(SockReadLine(rec_, line, 31, 5), 6);
    char two[2];
    ASSERT_TRUE(SockReceiveAll(2, two, rec_, 5));
    EXPECT_EQ(std::string(two, 2), "ab");
    EXPECT_TRUE(SockCanSplice(rec_));
    EXPECT_EQ(SpliceToTheEnd(4), "cdefghij");
}

TEST_F(ConnectedTest, ReadLineFailsWhenThePeerClosesMidLine) {
    Open(Script().Write("no line end").Close());
    char buffer[32];
    EXPECT_EQ(SockReadLine(rec_, buffer, 31, 5), 0);
}

TEST_F(ConnectedTest, ReadLineWithZeroTimeoutWaitsWithoutLimit) {
    Open(Script().Pause(1500ms).Write("late\n").Close());
    char buffer[32];
    EXPECT_EQ(SockReadLine(rec_, buffer, 31, 0), 5);
}

// A blocked call must end as soon as another thread closes the record.
TEST_F(ConnectedTest, CloseFromAnotherThreadWakesBlockedCalls) {
    Open(Script().Hold());
    char buffer[32];
    auto receive = std::async(std::launch::async, [&] {
        return SockReceive(kSockNoTimeout, rec_, buffer, sizeof buffer);
    });
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(SockClose(rec_), 0);
    ASSERT_EQ(receive.wait_for(kPrompt), std::future_status::ready);
    EXPECT_EQ(receive.get(), 0);
    EXPECT_EQ(rec_.connected.load(), 0);
}

// Bytes moved into the pipe come out of it in order; the peer's close ends with 0.
TEST_F(ConnectedTest, SpliceMovesPiecesIntoThePipeAndSeesThePeerClose) {
    EXPECT_FALSE(SockCanSplice(rec_));
    Open(Script().Write("abc").Pause(50ms).Write("defg").Close());
    EXPECT_TRUE(SockCanSplice(rec_));
    EXPECT_EQ(SpliceToTheEnd(5), "abcdefg");
    EXPECT_EQ(rec_.lastError, 0);
}

// Asked not to wait, a splice that can move nothing says so at once and leaves the connection
// as it was: nothing has arrived yet, or the pipe is full until its reader takes some out.
TEST_F(ConnectedTest, SpliceWithoutWaitingReturnsAtOnceWhenNothingCanMove) {
    const std::string body(20000, 'x');
    Open(Script().Pause(200ms).Write(body).Close());
    SplicePipe pipe;
    ASSERT_TRUE(pipe.Open(4096));
    EXPECT_EQ(SockSpliceToPipe(5, rec_, pipe.WriteFd(), body.size(), false), -1);
    EXPECT_EQ(rec_.connected.load(), 1);

    int got = SockSpliceToPipe(5, rec_, pipe.WriteFd(), body.size());
    ASSERT_GT(got, 0);
    std::this_thread::sleep_for(100ms);  // the whole body is in the socket by now
    size_t inPipe = size_t(got);
    while ((got = SockSpliceToPipe(5, rec_, pipe.WriteFd(), body.size(), false)) > 0) {
        inPipe += size_t(got);
    }
    EXPECT_EQ(got, -1);
    ASSERT_LT(inPipe, body.size()) << "the pipe never filled";
    EXPECT_EQ(rec_.connected.load(), 1);

    std::string moved;
    char buffer[32768];
    for (;;) {
        const ssize_t out = ::read(pipe.ReadFd(), buffer, sizeof buffer);
        if (out > 0) {
            moved.append(buffer, size_t(out));
            continue;
        }
        if (SockSpliceToPipe(5, rec_, pipe.WriteFd(), body.size()) <= 0) {
            break;
        }
    }
    EXPECT_EQ(moved, body);
}

TEST_F(ConnectedTest, SpliceWaitsAndIsWokenByACloseFromAnotherThread) {
    Open(Script().Hold());
    SplicePipe pipe;
    ASSERT_TRUE(pipe.Open(64 * 1024));
    EXPECT_EQ(SockSpliceToPipe(1, rec_, pipe.WriteFd(), 4096), 0);
    EXPECT_EQ(rec_.lastError, ETIMEDOUT);
    auto splice = std::async(std::launch::async, [&] {
        return SockSpliceToPipe(kSockNoTimeout, rec_, pipe.WriteFd(), 4096);
    });
    std::this_thread::sleep_for(200ms);
    SockClose(rec_);
    ASSERT_EQ(splice.wait_for(kPrompt), std::future_status::ready);
    EXPECT_EQ(splice.get(), 0);
    EXPECT_FALSE(SockCanSplice(rec_));
}

TEST_F(ConnectedTest, CloseFromAnotherThreadWakesBlockedReadLine) {
    Open(Script().Write("partial").Hold());
    char buffer[32];
    auto read = std::async(std::launch::async, [&] { return SockReadLine(rec_, buffer, 31, 0); });
    std::this_thread::sleep_for(200ms);
    SockClose(rec_);
    ASSERT_EQ(read.wait_for(kPrompt), std::future_status::ready);
    EXPECT_EQ(read.get(), 0);
}

TEST(SocketConnectionTest, CloseFromAnotherThreadWakesBlockedConnect) {
    test::StalledListener stalled;
    SocketConnection rec;
    ASSERT_TRUE(SockCreate(rec));
    auto connect = std::async(std::launch::async,
                              [&] { return SockConnect(rec, "127.0.0.1", stalled.port()); });
    ASSERT_EQ(connect.wait_for(300ms), std::future_status::timeout) << "connect did not block";
    SockClose(rec);
    ASSERT_EQ(connect.wait_for(kPrompt), std::future_status::ready);
    EXPECT_FALSE(connect.get());
    EXPECT_EQ(rec.lastError, ECANCELED);
}

}  // namespace
}  // namespace lumio
