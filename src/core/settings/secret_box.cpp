/*
 * Encrypts short secrets with libsodium's secretbox under a random per-user key kept in its own
 * file, and turns the result into text. ProtectSecret obtains the key, creating it on first use,
 * and seals the text under a fresh random nonce. It returns "sbx1:" followed by base64 of the
 * nonce, then the MAC and ciphertext. UnprotectSecret reverses this but only reads an existing
 * key, so it fails when no key file is present. Key bytes live in KeyBytes, which zeroes them on
 * construction and destruction and cannot be copied.
 */
#include "core/settings/secret_box.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "core/settings/settings_files.h"
#include "platform/path_parts.h"
#include "platform/user_folders.h"

namespace lumio {
namespace {

constexpr std::string_view kPrefix = "sbx1:";
constexpr int kBase64Variant = sodium_base64_VARIANT_ORIGINAL;

// Key bytes wiped when they go out of scope.
class KeyBytes {
public:
    KeyBytes() { sodium_memzero(bytes_, sizeof bytes_); }
    ~KeyBytes() { sodium_memzero(bytes_, sizeof bytes_); }
    KeyBytes(const KeyBytes&) = delete;
    KeyBytes& operator=(const KeyBytes&) = delete;
    unsigned char* data() { return bytes_; }
    static constexpr std::size_t size() { return crypto_secretbox_KEYBYTES; }

private:
    unsigned char bytes_[crypto_secretbox_KEYBYTES];
};

bool ReadKey(const std::string& path, KeyBytes& key) {
    const FileDescriptor fd = OpenRegularFile(path, SymbolicLinks::kRefuse);
    if (!fd.valid()) {
        return false;
    }
    unsigned char extra = 0;
    const ssize_t n = ::read(fd.get(), key.data(), key.size());
    const ssize_t more = ::read(fd.get(), &extra, 1);
    // The file must hold exactly the key size: a short first read, or any byte after it, rejects
    // the file.
    return n == static_cast<ssize_t>(key.size()) && more == 0;
}

// Writes a fresh key into a private temporary file and publishes it under path. A key that
// another process published first wins (link fails), unless the file there is unusable, in
// which case it is replaced.
bool CreateKey(const std::string& path, KeyBytes& key) {
    if (!MakePrivateFolders(std::string(platform::FolderOf(path, ".")))) {
        return false;
    }
    randombytes_buf(key.data(), key.size());
    std::string temp = path + ".XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);  // mode 0600
    if (fd < 0) {
        return false;
    }
    // The mode is set to 0600 again and the key is flushed to disk before the file is published
    // under its final name.
    const bool written = ::fchmod(fd, 0600) == 0 &&
                         ::write(fd, key.data(), key.size()) == static_cast<ssize_t>(key.size()) &&
                         ::fsync(fd) == 0;
    const bool closed = ::close(fd) == 0;
    bool published = false;
    if (written && closed) {
        // link fails with EEXIST instead of replacing a key already there. When that key reads
        // back correctly, published stays false and ObtainKey loads it instead; a file that does
        // not read as a key is replaced by rename.
        if (::link(temp.c_str(), path.c_str()) == 0) {
            published = true;
        } else if (errno == EEXIST) {
            KeyBytes theirs;
            published = ReadKey(path, theirs) ? false : ::rename(temp.c_str(), path.c_str()) == 0;
        }
    }
    ::unlink(temp.c_str());
    return published;
}

bool ObtainKey(const std::string& path, KeyBytes& key) {
    if (ReadKey(path, key)) {
        return true;
    }
    // When CreateKey loses the race, the other process's key is in the file, and this second read
    // loads it into key.
    return CreateKey(path, key) || ReadKey(path, key);
}

}  // namespace

std::string DefaultSecretKeyPath() {
    return platform::AppConfigFolder() + "/secret.key";
}

std::optional<std::string> ProtectSecret(std::string_view plain, const std::string& keyPath) {
    if (sodium_init() < 0) {
        return std::nullopt;
    }
    KeyBytes key;
    if (!ObtainKey(keyPath, key)) {
        return std::nullopt;
    }
    // Layout: 24-byte nonce, then the 16-byte MAC and the ciphertext written by
    // crypto_secretbox_easy; an empty secret gives 40 bytes.
    std::vector<unsigned char> sealed(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES +
                                      plain.size());
    unsigned char* nonce = sealed.data();
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES,
                          reinterpret_cast<const unsigned char*>(plain.data()), plain.size(), nonce,
                          key.data());
    // The encoded length counts a terminating zero, which the resize drops; 40 bytes become 56
    // base64 characters.
    std::string text(sodium_base64_ENCODED_LEN(sealed.size(), kBase64Variant), '\0');
    sodium_bin2base64(text.data(), text.size(), sealed.data(), sealed.size(), kBase64Variant);
    text.resize(text.find('\0'));
    return std::string(kPrefix) + text;
}

std::optional<std::string> UnprotectSecret(std::string_view stored, const std::string& keyPath) {
    if (stored.substr(0, kPrefix.size()) != kPrefix || sodium_init() < 0) {
        return std::nullopt;
    }
    const std::string_view encoded = stored.substr(kPrefix.size());
    if (encoded.empty()) {
        return std::nullopt;
    }
    // Decoded data is never longer than its base64 text, so this buffer is large enough. No
    // characters are set to be ignored, so blanks in the text fail decoding.
    std::vector<unsigned char> sealed(encoded.size());
    std::size_t length = 0;
    if (sodium_base642bin(sealed.data(), sealed.size(), encoded.data(), encoded.size(), nullptr,
                          &length, nullptr, kBase64Variant) != 0 ||
        length < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) {
        return std::nullopt;
    }
    KeyBytes key;
    // The key is only read here: without an existing key file the call fails, and no key is
    // created.
    if (!ReadKey(keyPath, key)) {
        return std::nullopt;
    }
    const unsigned char* nonce = sealed.data();
    const std::size_t cipherLength = length - crypto_secretbox_NONCEBYTES;
    std::string plain(cipherLength - crypto_secretbox_MACBYTES, '\0');
    // Fails for a wrong key or any change to the nonce, MAC or ciphertext, and then nothing is
    // returned.
    if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()),
                                   nonce + crypto_secretbox_NONCEBYTES, cipherLength, nonce,
                                   key.data()) != 0) {
        return std::nullopt;
    }
    return plain;
}

}  // namespace lumio
