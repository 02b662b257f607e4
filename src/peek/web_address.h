#pragma once

#include <string>
#include <string_view>

namespace lumio::peek {

// The parts of an address written "scheme://authority/path": the authority runs up to the first
// "/", "?" or "#"; the path is the rest (query and fragment included). An empty authority means
// the address is no web address the program may fetch.
struct WebAddressParts {
    std::string_view scheme;
    std::string_view authority;
    std::string_view path;
};

// Nothing (an empty authority) unless the address starts with "http://" or "https://" and its
// authority is a plain host: a user part or a blank would let another host hide behind a site's.
// The scheme's own port is left out of the authority; any other must be a port number.
WebAddressParts SplitWebAddress(std::string_view address);

// "http://" in front of an address typed without a scheme whose host part names a host (it holds
// a dot); any other text is returned as it stands.
std::string WithDefaultScheme(std::string_view address);

// The authority is host (any case, the port as host names it).
bool SameHost(std::string_view authority, std::string_view host);

// The domain itself or a name under it ("www." + domain). The name in front holds no ':': a
// port there would leave the host the connection goes to in front of the domain.
bool InDomain(std::string_view authority, std::string_view domain);

}  // namespace lumio::peek
