#pragma once

#include <cstdint>
#include <string>

namespace lumio {

// The proxy settings every page fetch and download connection uses.
struct ProxyConfig {
    int32_t useProxy = 0;  // non-zero: connect through the proxy
    std::string server;
    int32_t port = 0;
    int32_t useLogin = 0;  // non-zero: send Basic Proxy-Authorization
    std::string user;
    std::string password;

    // The stored flags are numbers; any value but 0 means on, for every reader alike (the
    // preferences show a checked box for it).
    bool Enabled() const { return useProxy != 0; }
    bool SendsLogin() const { return useLogin != 0; }
};

// The one process-wide record. Readers take a copy (a connection keeps its own for its whole
// life); the window replaces it when the options change.
ProxyConfig GetProxyConfig();
void SetProxyConfig(const ProxyConfig& config);

}  // namespace lumio
