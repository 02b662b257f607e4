/*
 * Checks the CONNECT exchange that opens a tunnel through an HTTP proxy. ConnectReply takes reply
 * lines one at a time and gives a TunnelResult once it can decide. BuildConnectRequest formats the
 * request, or returns an empty string for a host it will not send. OpenProxyTunnel drives both
 * over a SocketConnection. The tests run against a scripted server that sends a line with no end,
 * and against tinyproxy, set up with a login, in front of nginx serving TLS. Each tunnel must then
 * carry a handshake and a GET.
 */
#include "net/proxy_tunnel.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "support/nginx_fixture.h"
#include "support/scripted_server.h"
#include "support/test_certificates.h"
#include "support/tinyproxy_fixture.h"

namespace lumio {
namespace {

using test::NginxServer;
using test::TempDir;
using test::TestCertificates;
using test::TinyproxyFixture;
using test::TrustedCa;

// Feeds the lines in order to one fresh ConnectReply and returns its first decision. nullopt means
// every line was taken without one, as when a 200 status line has come but not the empty line that
// ends the header.
std::optional<TunnelResult> Feed(const std::vector<std::string>& lines) {
    ConnectReply reply;
    for (const std::string& line : lines) {
        if (const auto result = reply.TakeLine(line)) {
            return result;
        }
    }
    return std::nullopt;
}

TEST(ConnectReplyTest, ClassifiesReplies) {
    struct Case {
        std::vector<std::string> lines;
        std::optional<TunnelResult> result;
    };
    // Any 2xx status opens only once the empty line arrives. 407 and 401 are decided on the status
    // line alone. Every other status is refused, as is a 1xx status, a line without the HTTP
    // version, a code that is not exactly three digits (2000, 20, 2x0) and an empty first line.
    const Case cases[] = {
        {{"HTTP/1.0 200 Connection established", "Proxy-agent: x", ""}, TunnelResult::kOpen},
        {{"HTTP/1.1 200", ""}, TunnelResult::kOpen},
        {{"HTTP/1.1 204 No Content", ""}, TunnelResult::kOpen},
        {{"HTTP/1.1 200 OK", "Via: a"}, std::nullopt},  // the header has not ended yet
        {{"HTTP/1.0 407 Proxy Authentication Required"}, TunnelResult::kProxyAuthRequired},
        {{"HTTP/1.0 401 Unauthorized"}, TunnelResult::kUnauthorized},
        {{"HTTP/1.0 403 Access violation"}, TunnelResult::kRefused},
        {{"HTTP/1.0 502 Bad Gateway"}, TunnelResult::kRefused},
        {{"HTTP/1.1 100 Continue"}, TunnelResult::kRefused},
        {{"200 Connection established"}, TunnelResult::kRefused},
        {{"HTTP/1.1 2000 OK"}, TunnelResult::kRefused},
        {{"HTTP/1.1 20"}, TunnelResult::kRefused},
        {{"HTTP/1.1 2x0 OK"}, TunnelResult::kRefused},
        {{""}, TunnelResult::kRefused},
    };
    for (const Case& c : cases) {
        // Labels failures with the status line, since many cases share one expected result.
        SCOPED_TRACE(c.lines.front());
        EXPECT_EQ(Feed(c.lines), c.result);
    }
}

TEST(ConnectReplyTest, AnEndlessHeaderIsRefused) {
    std::vector<std::string> lines = {"HTTP/1.1 200 OK"};
    // Pads with filler headers to five past the limit and never sends the empty line, so the reply
    // must refuse rather than keep returning nullopt.
    lines.resize(kMaxConnectReplyLines + 5, "X-Filler: y");
    EXPECT_EQ(Feed(lines), TunnelResult::kRefused);
}

TEST(ConnectRequestTest, NamesTheTargetAndCarriesTheProxyLogin) {
    const ProxyConfig withLogin{1, "proxy", 3128, 1, "alice", "s3cret"};
    EXPECT_EQ(BuildConnectRequest("example.com", 443, withLogin),
              "CONNECT example.com:443 HTTP/1.1\r\nHost: example.com:443\r\n"
              "Proxy-Authorization: Basic YWxpY2U6czNjcmV0\r\n\r\n");
    const ProxyConfig withoutLogin{1, "proxy", 3128, 0, "alice", "s3cret"};
    EXPECT_EQ(BuildConnectRequest("10.0.0.1", 8443, withoutLogin),
              "CONNECT 10.0.0.1:8443 HTTP/1.1\r\nHost: 10.0.0.1:8443\r\n\r\n");
    // A CR LF would add a header of the caller's choosing, a blank or tab would split the request
    // line, and an empty name has no target; each gives an empty request.
    for (const char* hostile : {"a\r\nX-Evil: 1", "a b", "", "a\tb"}) {
        EXPECT_EQ(BuildConnectRequest(hostile, 443, withLogin), "") << hostile;
    }
}

// A proxy whose reply line never ends is refused once the line passes its limit.
TEST(ProxyTunnelReplyTest, AReplyLineThatNeverEndsIsRefused) {
    // The status line is followed by an endless run of 'x' with no line feed.
    test::ScriptedServer proxy(
        test::Script().Write("HTTP/1.1 200 ").Repeat(std::string(1000, 'x')));
    SocketConnection rec;
    ASSERT_TRUE(SockConnect(rec, "127.0.0.1", proxy.port()));
    // Runs on another thread so that a read that never ends shows up as a time-out instead of
    // hanging the test.
    auto open = std::async(std::launch::async, [&] {
        return OpenProxyTunnel(rec, "example.com", 443, ProxyConfig{}, 10);
    });
    const bool ended = open.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    // Closes before asserting so that a still-blocked call is woken; otherwise the future's
    // destructor would wait for it.
    SockClose(rec);
    ASSERT_TRUE(ended) << "still reading the reply";
    EXPECT_EQ(open.get(), TunnelResult::kRefused);
}

// TLS end to end through the real tinyproxy to nginx.
class ProxyTunnelTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::WriteWholeFile(root_.file("clip.bin"), "tunnelled bytes");
        nginx_ = std::make_unique<NginxServer>(root_.path(), "", "", certificates_.Server());
        ASSERT_TRUE(nginx_->IsRunning()) << nginx_->Error();
    }

    TunnelResult Open(int useLogin, const std::string& password) {
        // A useLogin of 0 sends no credentials, which tinyproxy answers with 407 in the test
        // below.
        const ProxyConfig proxy{1, "127.0.0.1", proxy_.port(), useLogin, "alice", password};
        EXPECT_TRUE(SockConnect(rec_, "127.0.0.1", static_cast<uint16_t>(proxy_.port())));
        return OpenProxyTunnel(rec_, "127.0.0.1", nginx_->port(), proxy, 10);
    }

    TestCertificates certificates_;
    // Members are built in declaration order, so certificates_ exists before trust_ is built from
    // it.
    TrustedCa trust_{certificates_};
    TempDir root_;
    std::unique_ptr<NginxServer> nginx_;
    // The login tinyproxy demands; Open sends "alice" with the caller's password.
    TinyproxyFixture proxy_{"alice", "s3cret"};
    SocketConnection rec_;
};

TEST_F(ProxyTunnelTest, RightCredentialsOpenATunnelThatCarriesTls) {
    ASSERT_EQ(Open(1, "s3cret"), TunnelResult::kOpen) << proxy_.Log();
    ASSERT_TRUE(SockStartTls(10, rec_, "127.0.0.1")) << rec_.lastError;
    // HTTP/1.0 makes nginx close after its reply, which ends the receive loop below with 0.
    const std::string request = "GET /clip.bin HTTP/1.0\r\n\r\n";
    ASSERT_EQ(SockSend(10, rec_, request.data(), request.size()), static_cast<int>(request.size()));
    std::string reply;
    char buffer[512];
    for (int n; (n = SockReceive(10, rec_, buffer, sizeof buffer)) > 0;) {
        reply.append(buffer, static_cast<size_t>(n));
    }
    EXPECT_THAT(reply, ::testing::StartsWith("HTTP/1.1 200 OK\r\n"));
    EXPECT_THAT(reply, ::testing::EndsWith("\r\n\r\ntunnelled bytes"));
}

TEST_F(ProxyTunnelTest, RefusedLoginsCloseTheRecord) {
    // A refused login closes rec_, so the next Open can connect it again from scratch.
    EXPECT_EQ(Open(1, "wrong"), TunnelResult::kUnauthorized);
    EXPECT_FALSE(rec_.HasSocket());
    EXPECT_EQ(Open(0, "s3cret"), TunnelResult::kProxyAuthRequired);
    EXPECT_FALSE(rec_.HasSocket());
}

}  // namespace
}  // namespace lumio
