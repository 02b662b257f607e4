#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>

#include "support/temp_dir.h"

// The real tinyproxy (/usr/bin/tinyproxy) on 127.0.0.1, requiring Basic proxy authorisation.
//
//     TinyproxyFixture proxy("alice", "secret");
//     ProxyConfig config{1, "127.0.0.1", proxy.port(), 1, "alice", "secret"};
//
// The constructor writes a configuration (listening on 127.0.0.1 only, allowing 127.0.0.1,
// "BasicAuth user password") into a temporary folder, starts "tinyproxy -d -c <conf>" on a
// free port and returns once the proxy accepts connections; it throws std::runtime_error when
// that does not happen within a few seconds. The destructor stops the process (SIGTERM, then
// SIGKILL) and waits for it.
//
// The configuration has no ConnectPort line, so CONNECT reaches every port (the TLS tests
// tunnel to servers on ephemeral ports).
//
// Note: tinyproxy 1.11 answers a missing Proxy-Authorization with 407 but a wrong password
// with 401.
namespace lumio::test {

class TinyproxyFixture {
public:
    TinyproxyFixture(std::string user, std::string password);
    ~TinyproxyFixture();
    TinyproxyFixture(const TinyproxyFixture&) = delete;
    TinyproxyFixture& operator=(const TinyproxyFixture&) = delete;

    uint16_t port() const { return port_; }
    const std::string& user() const { return user_; }
    const std::string& password() const { return password_; }

    // The proxy's log and console output so far, for failure messages.
    std::string Log() const;

private:
    bool StartOnFreePort();
    void Stop();

    std::string user_;
    std::string password_;
    TempDir dir_;
    pid_t pid_ = -1;
    uint16_t port_ = 0;
};

}  // namespace lumio::test
