/*
 * Turns a media address into the host, port, secure flag and percent-encoded path that a request
 * needs, and gives an address's scheme. SplitHttpAddress takes whichever scheme occurs first and
 * cuts the authority off. It reads the port with ReadPort, refuses a host with bytes that
 * IsUnsafeOnWire flags, and encodes the path with AppendPercentEncoded. out is written only after
 * every check has passed.
 */
#include "net/http_address.h"
#include "net/wire_text.h"

#include <cctype>
#include <cstdio>

namespace lumio {

namespace {

constexpr std::string_view kScheme = "http://";
constexpr std::string_view kSecureScheme = "https://";

// Digits at the start of text, as far as they go; no digits give 0. False beyond 65535.
bool ReadPort(std::string_view text, uint16_t& port) {
    uint32_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            break;
        }
        value = value * 10 + static_cast<uint32_t>(c - '0');
        // Checked at each digit, so value cannot overflow: "70000" fails at its fifth digit.
        if (value > 65535) {
            return false;
        }
    }
    port = static_cast<uint16_t>(value);
    return true;
}

void AppendPercentEncoded(std::string_view text, std::string& out) {
    out.reserve(out.size() + text.size());
    for (char c : text) {
        if (IsUnsafeOnWire(c)) {
            char escape[4];
            // A flagged byte becomes '%' and two upper-case hex digits, so a space (0x20) becomes
            // "%20". The 4-byte buffer holds these three characters and the terminator.
            std::snprintf(escape, sizeof escape, "%%%02X", static_cast<unsigned char>(c));
            out += escape;
        } else {
            out += c;
        }
    }
}

}  // namespace

bool SplitHttpAddress(std::string_view address, HttpAddress& out) {
    const size_t plainAt = address.find(kScheme);
    const size_t secureAt = address.find(kSecureScheme);
    if (plainAt == std::string_view::npos && secureAt == std::string_view::npos) {
        return false;
    }
    const bool secure = secureAt < plainAt;
    const std::string_view rest = secure ? address.substr(secureAt + kSecureScheme.size())
                                         : address.substr(plainAt + kScheme.size());
    // The authority ends where the path, the query or the fragment begins; an '@' or a ':'
    // after that belongs to them.
    const size_t authorityEnd = rest.find_first_of("/?#");
    const std::string_view authority = rest.substr(0, authorityEnd);

    uint16_t port = secure ? 443 : 80;
    const size_t at = authority.find('@');
    // Searching from the '@' skips a colon inside a login such as "user:pass@host:8080", so the
    // port read is 8080.
    const size_t colon = authority.find(':', at == std::string_view::npos ? 0 : at);
    if (colon != std::string_view::npos && !ReadPort(authority.substr(colon + 1), port)) {
        return false;
    }

    const std::string_view host = authority.substr(0, authority.find(':'));
    for (char c : host) {
        if (IsUnsafeOnWire(c)) {
            return false;
        }
    }
    out.host = std::string(host);
    out.port = port;
    out.secure = secure;
    const std::string_view path =
        authorityEnd == std::string_view::npos ? std::string_view() : rest.substr(authorityEnd);
    out.path.clear();
    // A path that starts with '?' or '#' gets a leading '/', so "?q=1" becomes "/?q=1", and an
    // address with no path gets "/".
    if (path.empty() || path.front() != '/') {
        out.path += '/';
    }
    AppendPercentEncoded(path, out.path);
    return true;
}

std::string AddressScheme(std::string_view address) {
    std::string scheme(address.substr(0, address.find(':')));
    for (char& c : scheme) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return scheme;
}

}  // namespace lumio
