#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace lumio {

// Protection of a stored secret for the current user: the secret is sealed (libsodium
// secretbox) with a random per-user key kept in a file only the user can read, and stored as
// "sbx1:" + base64(nonce, tag, ciphertext). The prefix lets a reader tell a protected text from
// a plain one written by an older store.

// $XDG_CONFIG_HOME/Lumio Software/secret.key, looked up now.
std::string DefaultSecretKeyPath();

// The protected text; creates the key file (mode 0600) on first use. Nothing when no key can
// be had.
std::optional<std::string> ProtectSecret(std::string_view plain,
                                         const std::string& keyPath = DefaultSecretKeyPath());

// The secret inside a protected text; nothing when the text is not one or does not open with
// the user's key (a plain value, a damaged value, another user's key). Never creates a key.
std::optional<std::string> UnprotectSecret(std::string_view stored,
                                           const std::string& keyPath = DefaultSecretKeyPath());

}  // namespace lumio
