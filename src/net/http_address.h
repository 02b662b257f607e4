#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace lumio {

// The parts of a media address that a request needs.
struct HttpAddress {
    std::string host;  // without port
    uint16_t port = 80;
    std::string path;     // with query; "/" when the address has none
    bool secure = false;  // "https://": TLS, and 443 is the default port
};

// Splits an address at its first "http://" or "https://", whichever comes first. The
// authority runs up to the first '/', '?' or '#' after the scheme. The port is the number after
// the first ':' that follows an '@' of the authority (the default without one), else the number
// after the authority's first ':' (the default without ':'; no digits give 0). The default is
// 80, or 443 for "https://". The host is the authority cut at its first ':'; the path is the
// rest, with a '/' put in front when it starts with '?' or '#' ("/" when there is none).
//
// Because the result goes onto the wire, control characters and spaces in the path are
// percent-encoded, and false is returned for an address without either scheme, for a host
// that holds such bytes, and for a port beyond 65535.
bool SplitHttpAddress(std::string_view address, HttpAddress& out);

// The address's scheme in lower case: everything before its first ':' (all of it without one).
std::string AddressScheme(std::string_view address);

}  // namespace lumio
