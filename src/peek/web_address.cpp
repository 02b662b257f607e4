/*
 * Splits "http" and "https" addresses into scheme, authority and path views, and compares
 * authorities with hosts without regard to case. SplitWebAddress passes the authority through
 * WithoutDefaultPort, then rejects one that fails IsPlausibleHostName or holds '@'. The returned
 * views point into the caller's address and live only as long as it does. SameHost and InDomain
 * are the host tests the site watch forms are built on.
 */
#include "peek/web_address.h"

#include "net/wire_text.h"
#include "peek/text_search.h"

namespace lumio::peek {
namespace {

constexpr std::string_view kSchemeEnd = "://";

// The authority without the scheme's own port, which names the same server as none; empty when
// the port is no port number at all.
std::string_view WithoutDefaultPort(std::string_view authority, std::string_view scheme) {
    const std::size_t colon = authority.find(':');
    if (colon == std::string_view::npos) {
        return authority;
    }
    const std::string_view digits = authority.substr(colon + 1);
    if (digits.empty() || digits.size() > 5 ||
        digits.find_first_not_of("0123456789") != std::string_view::npos) {
        // "host:", "host:80a" and "host:123456" all give an empty view, which leaves the result
        // with an empty authority.
        return {};
    }
    unsigned port = 0;
    for (const char c : digits) {
        port = port * 10 + unsigned(c - '0');
    }
    // Five digits can still be too large (99999), and port 0 is no port; both count as malformed.
    if (port == 0 || port > 65535) {
        return {};
    }
    // "https" with ":443" gives "host". "http" with ":443" keeps "host:443", since only 80 is
    // dropped for "http".
    return port == (scheme == "https" ? 443u : 80u) ? authority.substr(0, colon) : authority;
}

}  // namespace

WebAddressParts SplitWebAddress(std::string_view address) {
    const std::size_t schemeEnd = address.find(kSchemeEnd);
    if (schemeEnd == std::string_view::npos) {
        return {};
    }
    const std::string_view scheme = address.substr(0, schemeEnd);
    if (scheme != "http" && scheme != "https") {
        return {};
    }
    const std::string_view rest = address.substr(schemeEnd + kSchemeEnd.size());
    // With no "/", "?" or "#", authorityEnd is npos and substr takes the whole rest as the
    // authority.
    const std::size_t authorityEnd = rest.find_first_of("/?#");
    const std::string_view authority = WithoutDefaultPort(rest.substr(0, authorityEnd), scheme);
    if (!IsPlausibleHostName(authority) || authority.find('@') != std::string_view::npos) {
        return {};
    }
    // The path keeps its leading "/", "?" or "#"; it is empty when the address ends with the
    // authority.
    const std::string_view path =
        authorityEnd == std::string_view::npos ? std::string_view() : rest.substr(authorityEnd);
    return {scheme, authority, path};
}

std::string WithDefaultScheme(std::string_view address) {
    if (address.find(kSchemeEnd) != std::string_view::npos) {
        return std::string(address);
    }
    const std::string_view host = address.substr(0, address.find_first_of("/?#"));
    // A word or "scheme:rest" (mailto:, javascript:) is no host; a dot makes a name or an address.
    const std::string_view name = host.substr(0, host.find(':'));
    if (name.find('.') == std::string_view::npos || name.front() == '.' || name.back() == '.') {
        return std::string(address);
    }
    return "http://" + std::string(address);
}

bool SameHost(std::string_view authority, std::string_view host) {
    // An empty authority never matches, not even an empty host.
    return !authority.empty() && AsciiLower(authority) == AsciiLower(host);
}

bool InDomain(std::string_view authority, std::string_view domain) {
    if (SameHost(authority, domain)) {
        return true;
    }
    // At least one character and a dot must stand in front of the domain.
    if (authority.size() <= domain.size() + 1) {
        return false;
    }
    const std::string_view name = authority.substr(0, authority.size() - domain.size() - 1);
    // With domain "example.com", "cdn.example.com" gives name "cdn" followed by '.', and passes.
    // "a:1.example.com" fails on the ':'.
    return authority[name.size()] == '.' && name.find(':') == std::string_view::npos &&
           SameHost(authority.substr(name.size() + 1), domain);
}

}  // namespace lumio::peek
