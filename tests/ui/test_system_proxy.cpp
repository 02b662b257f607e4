// Reading the desktop's proxy into a server and a port.

#include <gtest/gtest.h>

#include "ui/system_proxy.h"

namespace lumio::test {
namespace {

TEST(SystemProxyTest, ProxyTextsGiveServerAndPort) {
    struct Case {
        const char* text;
        bool found;
        const char* server;
        int port;
    };
    const Case cases[] = {
        {"http=10.0.0.5:3128;https=10.0.0.5:3129", true, "10.0.0.5", 3128},
        {"https=10.0.0.9:443;http=10.0.0.5:3128", true, "10.0.0.5", 3128},
        {"10.0.0.1:8000", true, "10.0.0.1", 8000},
        {"  10.0.0.1  ", true, "10.0.0.1", 8080},
        {"http=proxy.lan", true, "proxy.lan", 8080},
        {"ftp=10.0.0.5:21", true, "ftp=10.0.0.5", 21},
        {"proxy.lan:", true, "proxy.lan", 0},
        {"", false, "", 0},
        {" \t ", false, "", 0},
        {"http=", false, "", 0},
        {"http=;https=10.0.0.5:3129", false, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto address = ParseProxyText(c.text);
        ASSERT_EQ(address.has_value(), c.found);
        if (c.found) {
            EXPECT_EQ(address->server, c.server);
            EXPECT_EQ(address->port, c.port);
        }
    }
}

TEST(SystemProxyTest, EnvironmentAddressesAndGnomeSettingsBecomeProxyTexts) {
    struct Case {
        const char* value;
        const char* text;
    };
    const Case addresses[] = {
        {"http://proxy.lan:3128/", "proxy.lan:3128"},
        {"http://user:secret@proxy.lan:8080", "proxy.lan:8080"},
        {"proxy.lan:3128", "proxy.lan:3128"},
        {"  http://10.1.2.3/  ", "10.1.2.3"},
        {"", ""},
    };
    for (const Case& c : addresses) {
        EXPECT_EQ(ProxyTextFromUrl(c.value), c.text) << c.value;
    }
    EXPECT_EQ(ProxyTextFromGnome("'manual'", "'gp.lan'", "3128"), "gp.lan:3128");
    EXPECT_EQ(ProxyTextFromGnome("'manual'", "'gp.lan'", "0"), "gp.lan");
    EXPECT_EQ(ProxyTextFromGnome("'manual'", "''", "3128"), "");
    EXPECT_EQ(ProxyTextFromGnome("'none'", "'gp.lan'", "3128"), "");
    EXPECT_EQ(ProxyTextFromGnome("'auto'", "'gp.lan'", "3128"), "");
}

}  // namespace
}  // namespace lumio::test
