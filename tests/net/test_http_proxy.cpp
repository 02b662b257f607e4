/*
 * Sends plain http requests through a tinyproxy instance that demands Basic credentials, to a
 * scripted origin that always answers with one 206 reply for bytes 2-5 whose body is "body". SetUp
 * builds a fresh proxy and origin for every test. Open sends a ranged request through the shared
 * CHTTP client and keeps the reply. The tests then check the result, the body read from that same
 * client, and what the origin received. The refusal tests also require ConnectionCount to be zero,
 * so a refused login never reaches the origin.
 */
#include <gtest/gtest.h>

#include <memory>

#include "net/http_client.h"
#include "support/scripted_server.h"
#include "support/tinyproxy_fixture.h"

namespace lumio {
namespace {

using test::Script;
using test::ScriptedServer;
using test::TinyproxyFixture;

// Requests through the real tinyproxy with Basic authorisation to an origin of ours.
class HttpProxyTest : public ::testing::Test {
protected:
    void SetUp() override {
        proxy_ = std::make_unique<TinyproxyFixture>("alice", "s3cret");
        // The reply is fixed whatever arrives, so the result depends only on the proxy and the
        // client; its Content-Range 2-5/6 matches the range Open asks for.
        origin_ = std::make_unique<ScriptedServer>(
            Script().Write("HTTP/1.1 206 Partial Content\r\nContent-Type: video/mp4\r\n"
                           "Content-Range: bytes 2-5/6\r\nContent-Length: 4\r\n\r\nbody"));
    }

    HttpResult Open(const ProxyConfig& proxy) {
        HttpRequest request{origin_->Url("/clip"), proxy};
        request.options.rangeStart = 2;
        request.options.rangeEnd = 5;
        request.headerTimeout = 10;
        reply_ = http_.OpenRequest(request);
        return reply_.result;
    }

    // The user is fixed; only useLogin and the password vary, which is all the tests need to tell
    // the three proxy answers apart.
    ProxyConfig Config(int useLogin, const std::string& password) const {
        return ProxyConfig{1, "127.0.0.1", proxy_->port(), useLogin, "alice", password};
    }

    std::unique_ptr<TinyproxyFixture> proxy_;
    std::unique_ptr<ScriptedServer> origin_;
    CHTTP http_;
    HttpReply reply_;
};

TEST_F(HttpProxyTest, RightCredentialsReachTheOrigin) {
    EXPECT_EQ(Open(Config(1, "s3cret")), kHttpSuccess) << proxy_->Log();
    EXPECT_TRUE(reply_.rangesAccepted);
    EXPECT_EQ(reply_.extension, ".mp4");
    char body[4];
    ASSERT_EQ(http_.Read(body, 4, 10), 4);
    EXPECT_EQ(std::string(body, 4), "body");
    ASSERT_EQ(origin_->Requests().size(), 1u);
    // The proxy passed Range through to the origin exactly as Open set it, bytes 2 to 5 inclusive.
    EXPECT_NE(origin_->Requests()[0].find("Range: bytes=2-5\r\n"), std::string::npos);
}

TEST_F(HttpProxyTest, MissingCredentialsAreRefusedWith407) {
    // With useLogin 0 no Proxy-Authorization goes out, and the proxy's 407 maps to
    // kHttpProxyAuthRequired, not to a general proxy failure.
    EXPECT_EQ(Open(Config(0, "s3cret")), kHttpProxyAuthRequired);
    EXPECT_EQ(origin_->ConnectionCount(), 0);
}

TEST_F(HttpProxyTest, WrongPasswordIsRefused) {
    // tinyproxy 1.11 answers a wrong password with 401 rather than 407.
    EXPECT_EQ(Open(Config(1, "wrong")), kHttpUnauthorized);
    EXPECT_EQ(origin_->ConnectionCount(), 0);
}

}  // namespace
}  // namespace lumio
