#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "net/socket_connection.h"
#include "net/tls_session.h"
#include "support/nginx_fixture.h"
#include "support/scripted_server.h"
#include "support/test_certificates.h"

namespace lumio {
namespace {

using namespace std::chrono_literals;
using test::CertificateFiles;
using test::NginxServer;
using test::Script;
using test::ScriptedServer;
using test::TempDir;
using test::TestCertificates;
using test::TrustedCa;

// Upper bound for anything that must end "at once"; generous for loaded sanitizer runs.
constexpr auto kPrompt = 10s;
constexpr int kTimeout = 10;

// Bytes no two records repeat, over several TLS records.
std::string Payload(size_t size) {
    std::string bytes(size, '\0');
    uint32_t state = 12345;
    for (char& c : bytes) {
        state = state * 1103515245u + 12345u;
        c = static_cast<char>(state >> 24);
    }
    return bytes;
}

bool SendAll(SocketConnection& rec, const std::string& text) {
    for (size_t done = 0; done < text.size();) {
        const int n = SockSend(kTimeout, rec, text.data() + done, text.size() - done);
        if (n <= 0) {
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

// Everything the peer sends until it closes.
std::string ReceiveToEnd(SocketConnection& rec) {
    std::string all;
    char buffer[7000];  // not a multiple of the record size
    for (int n; (n = SockReceive(kTimeout, rec, buffer, sizeof buffer)) > 0;) {
        all.append(buffer, static_cast<size_t>(n));
    }
    return all;
}

class TlsConnectionTest : public ::testing::Test {
protected:
    void Serve(const CertificateFiles& files, const std::string& extraConfig = "") {
        test::WriteWholeFile(root_.file("clip.bin"), payload_);
        nginx_ = std::make_unique<NginxServer>(root_.path(), "", extraConfig, files);
        ASSERT_TRUE(nginx_->IsRunning()) << nginx_->Error();
    }

    TestCertificates certificates_;
    TrustedCa trust_{certificates_};
    TempDir root_;
    const std::string payload_ = Payload(300000);
    std::unique_ptr<NginxServer> nginx_;
    SocketConnection rec_;
};

TEST_F(TlsConnectionTest, CarriesARequestAndItsReplyByNameAndByAddress) {
    Serve(certificates_.Server());
    const auto shared = TlsContext::Create();  // one context for both connections
    ASSERT_NE(shared, nullptr);
    for (const char* host : {"localhost", "127.0.0.1"}) {
        SCOPED_TRACE(host);
        ASSERT_TRUE(SockConnect(rec_, "127.0.0.1", nginx_->port()));
        ASSERT_TRUE(SockStartTls(kTimeout, rec_, host, shared.get())) << rec_.lastError;
        ASSERT_TRUE(
            SendAll(rec_, "GET /clip.bin HTTP/1.0\r\nHost: " + std::string(host) + "\r\n\r\n"));
        const std::string reply = ReceiveToEnd(rec_);
        ASSERT_THAT(reply, ::testing::StartsWith("HTTP/1.1 200 OK\r\n"));
        const size_t body = reply.find("\r\n\r\n");
        ASSERT_NE(body, std::string::npos);
        EXPECT_TRUE(reply.compare(body + 4, std::string::npos, payload_) == 0);
        SockClose(rec_);
    }
}

TEST_F(TlsConnectionTest, ReadsHeaderLinesAcrossRecords) {
    Serve(certificates_.Server());
    ASSERT_TRUE(SockConnect(rec_, "127.0.0.1", nginx_->port()));
    ASSERT_TRUE(SockStartTls(kTimeout, rec_, "localhost"));
    ASSERT_TRUE(SendAll(rec_, "GET /clip.bin HTTP/1.0\r\nRange: bytes=5-9\r\n\r\n"));
    char line[64];
    ASSERT_GT(SockReadLine(rec_, line, 63, kTimeout), 0);
    EXPECT_STREQ(line, "HTTP/1.1 206 Partial Content\r\n");
    while (SockReadLine(rec_, line, 63, kTimeout) > 2) {
    }
    char body[5];
    ASSERT_TRUE(SockReceiveAll(sizeof body, body, rec_, kTimeout));
    EXPECT_EQ(std::string(body, 5), payload_.substr(5, 5));
}

// Over TLS too, a line that does not end within the limit ends the read: here a body of a
// megabyte without a line feed, on a connection the server keeps open.
TEST_F(TlsConnectionTest, ReadLineGivesUpOnALineThatDoesNotEnd) {
    test::WriteWholeFile(root_.file("endless.txt"), std::string(1 << 20, 'x'));
    Serve(certificates_.Server());
    ASSERT_TRUE(SockConnect(rec_, "127.0.0.1", nginx_->port()));
    ASSERT_TRUE(SockStartTls(kTimeout, rec_, "localhost"));
    ASSERT_TRUE(SendAll(rec_, "GET /endless.txt HTTP/1.1\r\nHost: localhost\r\n\r\n"));
    char line[4099];
    while (SockReadLine(rec_, line, 4098, kTimeout) > 2) {
    }
    auto read = std::async(std::launch::async, [&] { return SockReadLine(rec_, line, 4098, 0); });
    const bool ended = read.wait_for(kPrompt) == std::future_status::ready;
    SockClose(rec_);
    ASSERT_TRUE(ended) << "still reading a line that does not end";
    EXPECT_EQ(read.get(), 0);
    EXPECT_EQ(rec_.lastError, EMSGSIZE);
}

struct Refusal {
    const char* name;
    CertificateFiles (TestCertificates::*files)() const;
    const char* host;
};

TEST_F(TlsConnectionTest, RefusesCertificatesItCannotVerifyAndClosesTheRecord) {
    const Refusal cases[] = {
        {"wrong host name", &TestCertificates::WrongHost, "localhost"},
        {"address not in the certificate", &TestCertificates::WrongHost, "127.0.0.1"},
        {"expired", &TestCertificates::Expired, "localhost"},
        {"unknown CA", &TestCertificates::UnknownCa, "localhost"},
        {"name the server does not have", &TestCertificates::Server, "example.com"},
    };
    const auto shared = TlsContext::Create();  // a context that served others checks the same
    for (const Refusal& refusal : cases) {
        SCOPED_TRACE(refusal.name);
        Serve((certificates_.*refusal.files)());
        ASSERT_TRUE(SockConnect(rec_, "127.0.0.1", nginx_->port()));
        EXPECT_FALSE(SockStartTls(kTimeout, rec_, refusal.host, shared.get()));
        EXPECT_EQ(rec_.lastError, kSockErrorCertificate);
        EXPECT_FALSE(rec_.HasSocket());
        const char probe[] = "GET / HTTP/1.0\r\n\r\n";
        EXPECT_EQ(SockSend(kTimeout, rec_, probe, sizeof probe - 1), 0);
    }
}

TEST_F(TlsConnectionTest, APeerThatSpeaksNoTlsIsASecureConnectionFailure) {
    Serve({});  // plain HTTP: nginx answers the client hello with a 400 page
    ASSERT_TRUE(SockConnect(rec_, "127.0.0.1", nginx_->port()));
    EXPECT_FALSE(SockStartTls(kTimeout, rec_, "localhost"));
    EXPECT_EQ(rec_.lastError, kSockErrorSecureChannel);
    EXPECT_FALSE(rec_.HasSocket());
}

TEST(TlsSetupTest, AStalledHandshakeTimesOut) {
    ScriptedServer server(Script().Hold());
    SocketConnection rec;
    ASSERT_TRUE(SockConnect(rec, "127.0.0.1", server.port()));
    EXPECT_FALSE(SockStartTls(1, rec, "localhost"));
    EXPECT_EQ(rec.lastError, ETIMEDOUT);
    EXPECT_FALSE(rec.HasSocket());
}

TEST(TlsSetupTest, CloseFromAnotherThreadEndsAStalledHandshakeAtOnce) {
    ScriptedServer server(Script().Hold());
    SocketConnection rec;
    ASSERT_TRUE(SockConnect(rec, "127.0.0.1", server.port()));
    auto handshake = std::async(std::launch::async, [&rec] {
        const bool ok = SockStartTls(kSockNoTimeout, rec, "localhost");
        return std::make_pair(ok, rec.lastError);
    });
    ASSERT_EQ(handshake.wait_for(200ms), std::future_status::timeout);
    SockClose(rec);
    ASSERT_EQ(handshake.wait_for(kPrompt), std::future_status::ready);
    const auto [ok, error] = handshake.get();
    EXPECT_FALSE(ok);
    EXPECT_EQ(error, ECANCELED);
}

TEST_F(TlsConnectionTest, CloseFromAnotherThreadEndsABlockedReceiveAtOnce) {
    Serve(certificates_.Server());
    ASSERT_TRUE(SockConnect(rec_, "127.0.0.1", nginx_->port()));
    ASSERT_TRUE(SockStartTls(kTimeout, rec_, "localhost"));
    // nginx waits for a request that never comes.
    auto receive = std::async(std::launch::async, [this] {
        char byte = 0;
        const int n = SockReceive(kSockNoTimeout, rec_, &byte, 1);
        return std::make_pair(n, rec_.lastError);
    });
    ASSERT_EQ(receive.wait_for(200ms), std::future_status::timeout);
    SockClose(rec_);
    ASSERT_EQ(receive.wait_for(kPrompt), std::future_status::ready);
    EXPECT_EQ(receive.get(), std::make_pair(0, int32_t{ECANCELED}));
}

// nginx answers /resumed with "r" when the connection resumed a session, else ".".
constexpr const char* kResumedProbe = "location = /resumed { return 200 $ssl_session_reused; }\n";

class TlsResumptionTest : public TlsConnectionTest {
protected:
    // How a connection to the server as host went, or "failed" when it could not start.
    std::string Connect(const TlsContext& context, const std::string& host, uint16_t port) {
        SocketConnection rec;
        if (!SockConnect(rec, "127.0.0.1", nginx_->port()) ||
            !SockStartTls(kTimeout, rec, host, &context, port)) {
            return "failed";
        }
        if (!SendAll(rec, "GET /resumed HTTP/1.0\r\nHost: " + host + "\r\n\r\n")) {
            return "failed";
        }
        const std::string reply = ReceiveToEnd(rec);
        const size_t body = reply.find("\r\n\r\n");
        return body == std::string::npos ? "failed" : reply.substr(body + 4);
    }
};

// Five connections of a download to one server cost one full handshake: the others resume
// the session the first one got, in TLS 1.2 (a session from the handshake) as in TLS 1.3 (a
// ticket after it). Only the same host name and port get it back.
TEST_F(TlsResumptionTest, ConnectionsToTheSameServerResumeTheFirstOnesSession) {
    for (const char* protocol : {"TLSv1.2", "TLSv1.3"}) {
        SCOPED_TRACE(protocol);
        Serve(certificates_.Server(),
              "ssl_protocols " + std::string(protocol) + ";\n" + kResumedProbe);
        const uint16_t port = nginx_->port();
        const auto context = TlsContext::Create();
        ASSERT_NE(context, nullptr);
        EXPECT_EQ(Connect(*context, "localhost", port), ".");
        EXPECT_EQ(Connect(*context, "localhost", port), "r");
        EXPECT_EQ(Connect(*context, "localhost", port), "r");
        EXPECT_EQ(Connect(*context, "127.0.0.1", port), ".") << "another name is another server";
        EXPECT_EQ(Connect(*context, "localhost", 0), ".") << "no port: nothing to match";
        EXPECT_EQ(Connect(*TlsContext::Create(), "localhost", port), ".");
    }
}

// A kept session stands for the certificate check of its own host only: a name the
// certificate does not carry is refused even where the server would take the session back.
TEST_F(TlsResumptionTest, AKeptSessionNeverSkipsTheCheckOfAnotherName) {
    Serve(certificates_.Server(), kResumedProbe);
    const auto context = TlsContext::Create();
    ASSERT_NE(context, nullptr);
    ASSERT_EQ(Connect(*context, "localhost", nginx_->port()), ".");
    EXPECT_EQ(Connect(*context, "example.com", nginx_->port()), "failed");
    EXPECT_EQ(Connect(*context, "localhost", nginx_->port()), "r");
}

TEST(TlsSetupTest, NeedsAConnectedRecord) {
    SocketConnection rec;
    EXPECT_FALSE(SockStartTls(kTimeout, rec, "localhost"));
    EXPECT_EQ(rec.lastError, kSockErrorNotConnected);
}

}  // namespace
}  // namespace lumio
