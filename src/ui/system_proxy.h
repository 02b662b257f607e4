#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace lumio {

struct ProxyAddress {
    std::string server;
    int32_t port = 8080;
};

// Reads a system proxy text: blanks trimmed at both ends; the part after the first "http="
// when there is one, cut before the first ";"; "server:port" or a bare server with port 8080.
// Only "http=" is known, so "ftp=10.0.0.5:21" reads as server "ftp=10.0.0.5", port 21.
std::optional<ProxyAddress> ParseProxyText(const std::string& text);

// The proxy text of an address as the http_proxy variable holds it
// ("http://user:pass@host:port/" gives "host:port"); empty for an empty value.
std::string ProxyTextFromUrl(const std::string& value);

// The proxy text of GNOME's settings: "host:port" when the mode is 'manual' and a host is set
// (gsettings prints strings quoted: 'manual', 'proxy.lan'); empty otherwise.
std::string ProxyTextFromGnome(const std::string& mode, const std::string& host,
                               const std::string& port);

}  // namespace lumio
