/*
 * Tests the CLMRegistryObject read and write helpers on a RegistryKey over a file-backed
 * RegistryStore, and GetInstallationId. A read of a missing value returns the given default and
 * also stores it with its type, and a value of the wrong type reads as missing. The installation
 * id is an upper-case version-4 UUID kept under kInstallationIdKey and kInstallationIdValue. It
 * stays the same for a new store object on the same file and is made anew once the stored value is
 * deleted.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/settings/registry_object.h"
#include "support/temp_dir.h"

namespace lumio {
namespace {

// "XXXXXXXX-XXXX-4XXX-YXXX-XXXXXXXXXXXX" in upper-case hex, Y one of 8, 9, A, B.
bool IsVersion4Uuid(const std::string& text) {
    // Position 14 is the version digit and position 19 the variant digit.
    if (text.size() != 36 || text[14] != '4' ||
        std::string("89AB").find(text[19]) == std::string::npos) {
        return false;
    }
    // Dashes belong only at 8, 13, 18 and 23; lower-case hex digits are rejected too.
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        const char c = text[i];
        if (dash ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) {
            return false;
        }
    }
    return true;
}

class RegistryObjectTest : public ::testing::Test {
protected:
    test::TempDir dir_;
    // dir_ is declared first, so it is built before store_ takes a path inside it.
    RegistryStore store_{dir_.file("settings.reg")};
};

TEST_F(RegistryObjectTest, ReadsOfMissingValuesYieldTheDefaultAndStoreIt) {
    auto key = RegistryKey::Create(store_, "Software\\Lumio Software\\Test");
    ASSERT_TRUE(key);
    uint32_t number = 0;
    std::string text;
    std::string bytes;
    // A read that falls back to the default still reports success.
    EXPECT_TRUE(CLMRegistryObject::ReadDword(*key, "d", number, 8080));
    EXPECT_TRUE(CLMRegistryObject::ReadString(*key, "s", text, "fallback"));
    // The length 2 is needed; without it the string would end at the leading NUL.
    EXPECT_TRUE(CLMRegistryObject::ReadBinary(*key, "b", bytes, std::string("\0\1", 2)));
    EXPECT_EQ(number, 8080u);
    EXPECT_EQ(text, "fallback");
    EXPECT_EQ(bytes, std::string("\0\1", 2));

    // The defaults are now stored values with their types.
    EXPECT_EQ(key->Query("d")->AsDword(), 8080u);
    EXPECT_EQ(key->Query("s")->data, "fallback");
    EXPECT_EQ(key->Query("b")->type, RegistryType::Binary);

    // Stored values win over the default.
    CLMRegistryObject::WriteDword(*key, "d", 7);
    CLMRegistryObject::WriteString(*key, "s", "stored");
    CLMRegistryObject::ReadDword(*key, "d", number, 8080);
    CLMRegistryObject::ReadString(*key, "s", text, "fallback");
    EXPECT_EQ(number, 7u);
    EXPECT_EQ(text, "stored");

    // A value of the wrong type reads as missing.
    CLMRegistryObject::ReadDword(*key, "s", number, 3);
    EXPECT_EQ(number, 3u);
}

TEST_F(RegistryObjectTest, EmptyBinaryIsNotWrittenAndOpenNeedsAnExistingKey) {
    EXPECT_FALSE(RegistryKey::Open(store_, "Software\\Nothing"));
    auto key = RegistryKey::Create(store_, "Software\\Nothing");
    ASSERT_TRUE(key);
    // An empty binary is refused and leaves no value behind.
    EXPECT_FALSE(CLMRegistryObject::WriteBinary(*key, "b", ""));
    EXPECT_FALSE(key->Query("b"));
    // Open finds the key created above under any case of its path.
    EXPECT_TRUE(RegistryKey::Open(store_, "software\\NOTHING"));
}

TEST_F(RegistryObjectTest, InstallationIdSurvivesRestartsAndRenewsAfterDeletion) {
    const std::string first = GetInstallationId(store_);
    EXPECT_TRUE(IsVersion4Uuid(first)) << first;
    EXPECT_EQ(GetInstallationId(store_), first);
    // A second store object on the same file reads the stored id back from disk.
    EXPECT_EQ(GetInstallationId(RegistryStore(store_.path())), first);

    auto key = RegistryKey::Open(store_, kInstallationIdKey);
    ASSERT_TRUE(key);
    EXPECT_EQ(key->Query(kInstallationIdValue)->data, first);
    ASSERT_TRUE(key->Delete(kInstallationIdValue));
    const std::string renewed = GetInstallationId(store_);
    EXPECT_EQ(renewed.size(), 36u);
    // After deletion a new id is generated instead of the old one coming back.
    EXPECT_NE(renewed, first);
    EXPECT_EQ(GetInstallationId(store_), renewed);
}

TEST_F(RegistryObjectTest, InstallationIdUsesTheCurrentUsersStore) {
    // Without an argument the id comes from the same store that RegistryStore::ForCurrentUser
    // gives.
    const std::string id = GetInstallationId();
    EXPECT_EQ(id.size(), 36u);
    EXPECT_EQ(GetInstallationId(RegistryStore::ForCurrentUser()), id);
}

}  // namespace
}  // namespace lumio
