/*
 * Refuses a proxy login with a colon in the user, or with a "user:password" longer than
 * kMaxBasicLoginBytes.
 */
#include "net/proxy_login.h"

namespace lumio {

ProxyLoginFault CheckProxyLogin(std::string_view user, std::string_view password) {
    if (user.find(':') != std::string_view::npos) {
        return ProxyLoginFault::kColonInUser;
    }
    if (user.size() + 1 + password.size() > kMaxBasicLoginBytes) {
        return ProxyLoginFault::kTooLong;
    }
    return ProxyLoginFault::kNone;
}

}  // namespace lumio
