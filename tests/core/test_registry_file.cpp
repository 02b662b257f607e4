/*
 * Tests RegistryTree and its text form. FormatRegistryText followed by ParseRegistryText must give
 * back every value type unchanged, and formatting the parsed tree must reproduce the same text.
 * Key paths and value names compare without regard to case but keep trailing blanks. Invalid paths
 * and names are refused without creating anything. The parser keeps every entry it can still read
 * from damaged input and skips the rest line by line.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/settings/registry_file.h"

namespace lumio {
namespace {

// A full key path with backslash separators, used by every test here.
constexpr const char* kKey = "HKEY_CURRENT_USER\\Software\\Lumio Software\\lumio\\OptionsMenu";

TEST(RegistryFile, EveryTypeSurvivesFormatAndParse) {
    RegistryTree tree;
    // The name ends in a blank, and 0xFFFFFFFF is the largest value a dword can hold.
    ASSERT_TRUE(tree.SetValue(kKey, "Open Explorer ", RegistryValue::FromDword(0xFFFFFFFF)));
    // Quotes and backslashes in both the name and the text need escaping to survive.
    ASSERT_TRUE(tree.SetValue(kKey, "quote\"and\\slash", RegistryValue::FromString("a \"b\" \\c")));
    ASSERT_TRUE(tree.SetValue(kKey, "multi", RegistryValue::FromString("line one\nline two\r\n")));
    ASSERT_TRUE(tree.SetValue(kKey, "utf8", RegistryValue::FromString("Français – 日本")));
    // The empty name stands for the key's default value.
    ASSERT_TRUE(tree.SetValue(kKey, "", RegistryValue::FromString("default value")));
    std::string blob;
    // 300 bytes cover every byte value from 0 to 255 once, then 0 to 43 again.
    for (int i = 0; i < 300; ++i) {
        blob += static_cast<char>(i);
    }
    ASSERT_TRUE(tree.SetValue(kKey, "blob", RegistryValue::FromBinary(blob)));

    const std::string text = FormatRegistryText(tree);
    const RegistryTree back = ParseRegistryText(text);
    // Formatting what was parsed yields the identical text, so a second save changes nothing.
    EXPECT_EQ(FormatRegistryText(back), text);
    EXPECT_EQ(back.FindValue(kKey, "Open Explorer ")->AsDword(), 0xFFFFFFFFu);
    EXPECT_EQ(back.FindValue(kKey, "quote\"and\\slash")->data, "a \"b\" \\c");
    EXPECT_EQ(back.FindValue(kKey, "multi")->data, "line one\nline two\r\n");
    EXPECT_EQ(back.FindValue(kKey, "utf8")->data, "Français – 日本");
    EXPECT_EQ(back.FindValue(kKey, "")->data, "default value");
    EXPECT_EQ(back.FindValue(kKey, "blob")->data, blob);
    EXPECT_EQ(back.FindValue(kKey, "blob")->type, RegistryType::Binary);
    // A line break in a text never breaks the line structure of the file.
    EXPECT_EQ(text.find("line one\n"), std::string::npos);
}

TEST(RegistryFile, NamesCompareWithoutCaseButKeepTrailingBlanks) {
    RegistryTree tree;
    tree.SetValue(kKey, "Open Explorer ", RegistryValue::FromDword(1));
    // The same path in other case, used for both finding and writing.
    const std::string upper = "HKEY_CURRENT_USER\\SOFTWARE\\lumio software\\LUMIO\\optionsmenu";
    EXPECT_NE(tree.FindValue(upper, "OPEN EXPLORER "), nullptr);
    // Without the trailing blank the name is a different one.
    EXPECT_EQ(tree.FindValue(kKey, "Open Explorer"), nullptr);
    // Writing under another spelling replaces the value instead of adding a second one.
    tree.SetValue(upper, "open explorer ", RegistryValue::FromDword(0));
    EXPECT_EQ(tree.FindValue(kKey, "Open Explorer ")->AsDword(), 0u);
    // keys() holds the path in lower case, and the value written under another spelling replaced
    // the first, leaving a single value.
    EXPECT_EQ(tree.keys()
                  .find("hkey_current_user\\software\\lumio software\\lumio\\optionsmenu")
                  ->second.values.size(),
              1u);
    // Parents of a created key exist too.
    EXPECT_TRUE(tree.HasKey("HKEY_CURRENT_USER\\Software\\Lumio Software"));
}

TEST(RegistryFile, InvalidPathsAndNamesAreRefused) {
    RegistryTree tree;
    // Refused: an empty path, a leading or trailing backslash, an empty part between two
    // backslashes, and a line break.
    for (const char* path : {"", "\\a", "a\\", "a\\\\b", "a\nb"}) {
        EXPECT_FALSE(tree.CreateKey(path)) << path;
    }
    EXPECT_FALSE(tree.SetValue("a\\b", "bad\nname", RegistryValue::FromDword(1)));
    // The refused SetValue created no key either, so the tree stays empty.
    EXPECT_TRUE(tree.keys().empty());
}

// A damaged or hand-edited file keeps every entry that can still be read.
TEST(RegistryFile, UnreadableLinesAreSkipped) {
    // The text opens with a byte-order mark and mixes CRLF and LF line ends.
    const std::string text =
        "\xEF\xBB\xBFREGEDIT4\r\n"
        "\"orphan\"=dword:00000001\n"  // before any key
        "[HKEY_CURRENT_USER\\A]\r\n"
        "; a comment\n"
        "  \"spaced\" = dword:0000002a  \n"
        "\"short\"=dword:7\n"
        "\"toolong\"=dword:123456789\n"
        "\"nothex\"=dword:xyz\n"
        "\"open\"=\"no closing quote\n"
        "\"trailing\"=\"text\" junk\n"
        "\"unknown\"=hex(7):41,00,00,00\n"
        "\"badhex\"=hex:01,zz\n"
        "\"wrongsize\"=hex(4):01,02\n"
        "novalue line\n"
        "\"ok\"=\"fine\"\n"
        "\"wrapped\"=hex:01,02,\\\n"
        "  03,04\n"
        "\"sz\"=hex(1):68,69,00\n"
        "[HKEY_CURRENT_USER\\broken header\n"
        "\"lost\"=dword:00000001\n"
        "[HKEY_CURRENT_USER\\B]\n"
        "\"dup\"=dword:00000001\n"
        "\"DUP\"=dword:00000002\n"
        "\x01\x02\xff garbage\n"
        "\"cut\"=hex:0a,\\";  // continuation at the end of the file
    // A dword needs one to eight hex digits, so 7 reads while nine digits or xyz do not; hex(1) is
    // a string whose final NUL byte is dropped, giving "hi"; hex(4) with only two bytes is
    // refused; a trailing backslash joins the next line.
    const RegistryTree tree = ParseRegistryText(text);
    const char* a = "HKEY_CURRENT_USER\\A";
    EXPECT_EQ(tree.FindValue(a, "spaced")->AsDword(), 42u);
    EXPECT_EQ(tree.FindValue(a, "short")->AsDword(), 7u);
    EXPECT_EQ(tree.FindValue(a, "ok")->data, "fine");
    EXPECT_EQ(tree.FindValue(a, "wrapped")->data, std::string("\x01\x02\x03\x04", 4));
    EXPECT_EQ(tree.FindValue(a, "sz")->data, "hi");
    for (const char* name : {"orphan", "toolong", "nothex", "open", "trailing", "unknown", "badhex",
                             "wrongsize", "lost"}) {
        // "lost" follows the broken header and must not fall back into the preceding key A.
        EXPECT_EQ(tree.FindValue(a, name), nullptr) << name;
    }
    EXPECT_FALSE(tree.HasKey("HKEY_CURRENT_USER\\broken header"));
    // Names differing only in case are one value, and the later line wins.
    EXPECT_EQ(tree.FindValue("HKEY_CURRENT_USER\\B", "dup")->AsDword(), 2u);
    // The continuation at the very end still keeps the byte read before it, 0x0a.
    EXPECT_EQ(tree.FindValue("HKEY_CURRENT_USER\\B", "cut")->data, "\n");
}

}  // namespace
}  // namespace lumio
