#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "net/socket_connection.h"
#include "support/site_server.h"

namespace lumio {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// One raw exchange with the server: the whole response as it arrives.
std::string Exchange(const test::SiteServer& server, const std::string& request) {
    SocketConnection connection;
    if (!SockConnect(connection, "127.0.0.1", server.port()) ||
        SockSend(5, connection, request.data(), request.size()) !=
            static_cast<int>(request.size())) {
        return "";
    }
    std::string response;
    char buffer[4096];
    for (int n; (n = SockReceive(5, connection, buffer, sizeof buffer)) > 0;) {
        response.append(buffer, static_cast<std::size_t>(n));
    }
    return response;
}

// Other suites download media from this server; its ranges must be right.
TEST(SiteServerTest, MediaHonoursRangesAndProxyForm) {
    test::SiteServer server;
    server.Serve("/media/clip.mp4", test::SiteResponse::Media("0123456789"));

    EXPECT_THAT(Exchange(server, "GET /media/clip.mp4 HTTP/1.1\r\nRange: bytes=2-5\r\n\r\n"),
                ::testing::AllOf(StartsWith("HTTP/1.1 206"), HasSubstr("Content-Length: 4\r\n"),
                                 HasSubstr("Content-Range: bytes 2-5/10\r\n"),
                                 ::testing::EndsWith("\r\n\r\n2345")));
    EXPECT_THAT(Exchange(server,
                         "GET http://elsewhere:81/media/clip.mp4 HTTP/1.1\n"
                         "Range: bytes= 0-\n\n\n"),
                ::testing::AllOf(HasSubstr("Content-Range: bytes 0-9/10\r\n"),
                                 ::testing::EndsWith("0123456789")));
    EXPECT_THAT(Exchange(server, "GET /media/clip.mp4 HTTP/1.1\r\n\r\n"),
                ::testing::AllOf(StartsWith("HTTP/1.1 200"), ::testing::EndsWith("0123456789")));
    EXPECT_THAT(Exchange(server, "GET /unknown HTTP/1.1\r\n\r\n"), StartsWith("HTTP/1.1 404"));
    EXPECT_TRUE(server.Requests().at(1).absoluteForm);
}

}  // namespace
}  // namespace lumio
