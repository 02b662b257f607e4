// The download client over https: nginx with test certificates, the real tinyproxy for the
// tunnel, and a silent peer for a handshake that never ends.

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>

#include "net/http_client.h"
#include "support/nginx_fixture.h"
#include "support/scripted_server.h"
#include "support/test_certificates.h"
#include "support/tinyproxy_fixture.h"

namespace lumio {
namespace {

using namespace std::chrono_literals;
using test::CertificateFiles;
using test::NginxServer;
using test::TestCertificates;

// Bound on the wait for a cancelled open to return; if OpenRequest is still blocked after it, the
// cancel test fails instead of hanging.
constexpr auto kPrompt = 10s;

class HttpClientTlsTest : public ::testing::Test {
protected:
    // Ten known bytes, so the range 2 to 5 that Open asks for can be checked as exactly "2345".
    void SetUp() override { test::WriteWholeFile(root_.file("clip.mp4"), "0123456789"); }

    // nginx with these certificate files; the address of the clip on it by name.
    std::string Serve(const CertificateFiles& files) {
        // Assigning releases the previous server, so a loop that calls Serve once per case runs
        // its cases against fresh servers.
        nginx_ = std::make_unique<NginxServer>(root_.path(), "", "", files);
        // EXPECT rather than ASSERT: a server that failed to start is reported with its error, and
        // the address is still returned to the caller.
        EXPECT_TRUE(nginx_->IsRunning()) << nginx_->Error();
        return "https://localhost:" + std::to_string(nginx_->port()) + "/clip.mp4";
    }

    HttpReply Open(const std::string& address, const ProxyConfig& proxy = {}) {
        HttpRequest request{address, proxy};
        // Inclusive range: of "0123456789" bytes 2..5 are "2345", four bytes, hence contentLength
        // 4 and contentRange starting at 2 in the tests.
        request.options.rangeStart = 2;
        request.options.rangeEnd = 5;
        request.headerTimeout = 10;
        return http_.OpenRequest(request);
    }

    TestCertificates certificates_;
    // Members initialise in declaration order, so certificates_ must stay above trust_, which is
    // built from it; trust in the test CA then lasts for the whole test.
    test::TrustedCa trust_{certificates_};
    test::TempDir root_;
    std::unique_ptr<NginxServer> nginx_;
    // One client for the fixture: Read takes the body from the connection that the last
    // OpenRequest left open.
    CHTTP http_;
};

TEST_F(HttpClientTlsTest, RangedRequestAndBodyOverTls) {
    const HttpReply reply = Open(Serve(certificates_.Server()));
    ASSERT_EQ(reply.result, kHttpSuccess);
    EXPECT_EQ(reply.extension, ".mp4");
    EXPECT_EQ(reply.contentLength, 4u);
    ASSERT_TRUE(reply.contentRange.has_value());
    EXPECT_EQ(reply.contentRange->first, 2u);
    char body[4];
    ASSERT_EQ(http_.Read(body, 4, 10), 4);
    EXPECT_EQ(std::string(body, 4), "2345");
}

TEST_F(HttpClientTlsTest, RefusedServersGiveTheirOwnResults) {
    struct Case {
        const char* name;
        CertificateFiles files;
        HttpResult result;
    };
    // An empty CertificateFiles serves the clip without TLS, so the handshake itself fails, which
    // is reported apart from the three certificate failures.
    const Case cases[] = {
        {"wrong host", certificates_.WrongHost(), kHttpCertificateFailed},
        {"expired", certificates_.Expired(), kHttpCertificateFailed},
        {"unknown CA", certificates_.UnknownCa(), kHttpCertificateFailed},
        {"plain HTTP only", {}, kHttpSecureConnectionFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Open(Serve(c.files)).result, c.result);
        char byte = 0;
        // A one-byte Read with a short timeout returning 0 shows that a refused open leaves no
        // connection for Read to use.
        EXPECT_EQ(http_.Read(&byte, 1, 1), 0) << "nothing is read after a refusal";
    }
}

TEST_F(HttpClientTlsTest, CancelEndsAStalledHandshakeAtOnce) {
    test::ScriptedServer silent(test::Script().Hold());
    auto open = std::async(std::launch::async, [&] {
        HttpRequest request{"https://localhost:" + std::to_string(silent.port()) + "/x"};
        request.headerTimeout = 1000;
        return http_.OpenRequest(request).result;
    });
    // Still pending after 300ms proves the handshake has really stalled before Cancel, so a ready
    // result afterwards is due to Cancel.
    ASSERT_EQ(open.wait_for(300ms), std::future_status::timeout);
    http_.Cancel();
    ASSERT_EQ(open.wait_for(kPrompt), std::future_status::ready);
    // A cancelled open reports kHttpNotConnected, distinct from the kHttpSecureConnectionFailed
    // that the timeout gives in the next test.
    EXPECT_EQ(open.get(), kHttpNotConnected);
}

TEST_F(HttpClientTlsTest, AStalledHandshakeEndsWithTheHeaderTimeout) {
    test::ScriptedServer silent(test::Script().Hold());
    HttpRequest request{"https://localhost:" + std::to_string(silent.port()) + "/x"};
    // The header timeout also bounds the handshake: a peer that accepts and never answers ends as
    // a secure connection failure.
    request.headerTimeout = 1;
    EXPECT_EQ(http_.OpenRequest(request).result, kHttpSecureConnectionFailed);
}

TEST_F(HttpClientTlsTest, ThroughTheProxyTunnel) {
    const std::string address = Serve(certificates_.Server());
    test::TinyproxyFixture proxy("alice", "s3cret");
    struct Case {
        int useLogin;
        const char* password;
        HttpResult result;
    };
    // Over TLS a wrong password comes back as kHttpProxyFailed, while the plain proxied request in
    // test_http_proxy.cpp reports the same refusal as kHttpUnauthorized.
    const Case cases[] = {
        {1, "s3cret", kHttpSuccess},
        {1, "wrong", kHttpProxyFailed},  // the proxy's 401 is the proxy's refusal
        {0, "s3cret", kHttpProxyAuthRequired},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.password);
        const ProxyConfig config{1, "127.0.0.1", proxy.port(), c.useLogin, "alice", c.password};
        EXPECT_EQ(Open(address, config).result, c.result) << proxy.Log();
    }
    // After two refused cases, a fresh open with the right login must still succeed and read
    // "2345" through the tunnel.
    ASSERT_EQ(Open(address, ProxyConfig{1, "127.0.0.1", proxy.port(), 1, "alice", "s3cret"}).result,
              kHttpSuccess);
    char body[4];
    ASSERT_EQ(http_.Read(body, 4, 10), 4);
    EXPECT_EQ(std::string(body, 4), "2345");
}

TEST_F(HttpClientTlsTest, AProxyThatIsNotThereIsAProxyFailure) {
    const std::string address = Serve(certificates_.Server());
    // Answers any request with 403 and closes; a refusal that is not 407 ends as kHttpProxyFailed
    // and never reaches nginx.
    test::ScriptedServer refusing(test::Script().Write("HTTP/1.1 403 Forbidden\r\n\r\n").Close());
    const ProxyConfig config{1, "127.0.0.1", refusing.port(), 0, "", ""};
    EXPECT_EQ(Open(address, config).result, kHttpProxyFailed);
}

}  // namespace
}  // namespace lumio
