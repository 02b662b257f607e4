#include "ui/system_proxy.h"

#include <cstdlib>

#include "core/lang/text_trim.h"

namespace lumio {
namespace {

std::string Unquoted(const std::string& value) {
    std::string text(TrimBlanks(value));
    if (text.size() >= 2 && text.front() == '\'' && text.back() == '\'') {
        text = text.substr(1, text.size() - 2);
    }
    return text;
}

ProxyAddress SplitServerPort(const std::string& text) {
    ProxyAddress address;
    const auto colon = text.find(':');
    if (colon == std::string::npos) {
        address.server = text;
        return address;
    }
    address.server = text.substr(0, colon);
    address.port = static_cast<int32_t>(std::strtol(text.c_str() + colon + 1, nullptr, 10));
    return address;
}

}  // namespace

std::optional<ProxyAddress> ParseProxyText(const std::string& text) {
    std::string rest(TrimBlanks(text));
    if (rest.empty()) {
        return std::nullopt;
    }
    const auto http = rest.find("http=");
    if (http != std::string::npos) {
        rest = rest.substr(http + 5);
        const auto semicolon = rest.find(';');
        if (semicolon != std::string::npos) {
            rest = rest.substr(0, semicolon);
        }
        if (rest.empty()) {
            return std::nullopt;
        }
    }
    return SplitServerPort(rest);
}

std::string ProxyTextFromUrl(const std::string& value) {
    std::string rest(TrimBlanks(value));
    if (const auto scheme = rest.find("://"); scheme != std::string::npos) {
        rest = rest.substr(scheme + 3);
    }
    if (const auto slash = rest.find('/'); slash != std::string::npos) {
        rest = rest.substr(0, slash);
    }
    // Credentials in the variable are not taken into the server box.
    if (const auto at = rest.rfind('@'); at != std::string::npos) {
        rest = rest.substr(at + 1);
    }
    return rest;
}

std::string ProxyTextFromGnome(const std::string& mode, const std::string& host,
                               const std::string& port) {
    const std::string server = Unquoted(host);
    if (Unquoted(mode) != "manual" || server.empty()) {
        return "";
    }
    const std::string number(TrimBlanks(port));
    return number.empty() || number == "0" ? server : server + ":" + number;
}

}  // namespace lumio
