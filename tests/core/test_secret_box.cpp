/*
 * Tests ProtectSecret and UnprotectSecret. A secret is sealed with the key held in a key file,
 * which is created with mode 0600 and 32 bytes when missing or damaged. A sealed text never
 * contains the plain secret and differs on every call. Opening fails with another key file, with
 * tampered, cut or plain input, and never creates a missing key.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "core/settings/secret_box.h"
#include "support/temp_dir.h"

namespace lumio {
namespace {

TEST(SecretBox, ProtectedTextOpensOnlyWithTheUsersKey) {
    test::TempDir dir;
    // The key file lies in a subfolder not yet made; sealing creates both.
    const std::string keyPath = dir.file("private/secret.key");
    const std::string secret = "pässwörd with spaces";

    const auto sealed = ProtectSecret(secret, keyPath);
    ASSERT_TRUE(sealed);
    EXPECT_EQ(sealed->find(secret), std::string::npos);
    EXPECT_EQ(UnprotectSecret(*sealed, keyPath), secret);
    // Random nonce: the same secret never gives the same text twice.
    EXPECT_NE(ProtectSecret(secret, keyPath), sealed);

    struct stat info {};
    ASSERT_EQ(::stat(keyPath.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // A key file holds exactly 32 bytes.
    EXPECT_EQ(info.st_size, 32);

    // Another user's key (another key file) cannot open it.
    const std::string otherKey = dir.file("other.key");
    ASSERT_TRUE(ProtectSecret("x", otherKey));
    EXPECT_FALSE(UnprotectSecret(*sealed, otherKey));
}

TEST(SecretBox, PlainDamagedOrKeylessTextsDoNotOpen) {
    test::TempDir dir;
    const std::string keyPath = dir.file("secret.key");
    const auto sealed = ProtectSecret("hunter2", keyPath);
    ASSERT_TRUE(sealed);
    std::string tampered = *sealed;
    // Flipping one bit in the middle must make opening fail.
    tampered[tampered.size() / 2] ^= 0x01;
    for (const std::string& text :
         {std::string("hunter2"), std::string(""), std::string("sbx1:"),
          std::string("sbx1:not base64!"), tampered, sealed->substr(0, sealed->size() - 4)}) {
        EXPECT_FALSE(UnprotectSecret(text, keyPath)) << text;
    }
    // Reading never creates a key.
    const std::string missingKey = dir.file("missing.key");
    EXPECT_FALSE(UnprotectSecret(*sealed, missingKey));
    struct stat info {};
    EXPECT_NE(::stat(missingKey.c_str(), &info), 0);
}

TEST(SecretBox, DamagedKeyFileIsReplaced) {
    test::TempDir dir;
    const std::string keyPath = dir.file("secret.key");
    // A five-byte file is no usable key, so sealing replaces it with a new 32-byte key.
    test::WriteWholeFile(keyPath, "short");
    const auto sealed = ProtectSecret("pw", keyPath);
    ASSERT_TRUE(sealed);
    EXPECT_EQ(UnprotectSecret(*sealed, keyPath), "pw");
    EXPECT_EQ(test::ReadWholeFile(keyPath).size(), 32u);
}

}  // namespace
}  // namespace lumio
