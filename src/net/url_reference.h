#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace lumio {

// Reference resolution of RFC 3986 (section 5.2, strict): the address a reference names when
// it is read against base, the address it was found in. An absolute reference stands for
// itself; "//host/p", "/p", "p", "?q" and "#f" take what they lack from base; "." and ".."
// segments are removed. The scheme comes out in lower case (schemes are case-insensitive), the
// rest as written. Both texts are parsed as a whole, each part where the RFC's grammar puts it:
// "https:/x?http://h/" is the scheme "https" with the path "/x" and the query "http://h/".
//
// nullopt when reference is relative and base has no scheme of its own.
std::optional<std::string> ResolveReference(std::string_view base, std::string_view reference);

// The address a redirect's Location sends a request for base to: ResolveReference, kept only
// when it is an "http" or "https" address with a host. nullopt for anything else.
std::optional<std::string> ResolveRedirectTarget(std::string_view base, std::string_view location);

}  // namespace lumio
