#pragma once

#include <cstddef>
#include <string_view>

namespace lumio {

// The longest "user:password" that goes out as Basic credentials: its Base64 text fills the
// 2,048 characters the header value has room for.
constexpr size_t kMaxBasicLoginBytes = 1536;

enum class ProxyLoginFault {
    kNone,
    kColonInUser,  // RFC 7617: the user ends at the first ':', the rest would be password
    kTooLong,      // "user:password" beyond kMaxBasicLoginBytes: no room in the header
};

// Whether a proxy login can go out as the one Basic Proxy-Authorization it means. The console
// and the Preferences dialog refuse a login with a fault rather than store one that the proxy
// would read otherwise, or that would go out as an empty value.
ProxyLoginFault CheckProxyLogin(std::string_view user, std::string_view password);

}  // namespace lumio
