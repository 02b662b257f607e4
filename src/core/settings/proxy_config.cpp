/*
 * Holds one proxy record behind a mutex. GetProxyConfig copies it under the lock, so a reader
 * never sees a half-assigned record while SetProxyConfig replaces it.
 */
#include "core/settings/proxy_config.h"

#include <mutex>

namespace lumio {
namespace {

std::mutex& ConfigMutex() {
    static std::mutex m;
    return m;
}

ProxyConfig& Config() {
    static ProxyConfig config;
    return config;
}

}  // namespace

ProxyConfig GetProxyConfig() {
    std::lock_guard<std::mutex> lock(ConfigMutex());
    return Config();
}

void SetProxyConfig(const ProxyConfig& config) {
    std::lock_guard<std::mutex> lock(ConfigMutex());
    Config() = config;
}

}  // namespace lumio
