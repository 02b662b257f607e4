/*
 * Tests the INI reader: FindIniValue's matching rules on text held in memory, ReadProfileString's
 * reading of files with a default, value cutting, encodings and fresh reads, and case-insensitive
 * comparison of accented letters. kFile mixes line endings, padding, quoting, a repeated key,
 * comments, a key before any section and a section name used twice, so each case isolates one
 * rule.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/lang/ini_reader.h"
#include "core/lang/lang_text.h"
#include "support/temp_dir.h"

namespace lumio {
namespace {

// The lines of the second section end with a bare '\r', so a line ending of '\r' alone must also
// split lines.
constexpr const char* kFile =
    "; comment line\n"
    "KEY=before any section\n"
    "[ MainDlgText ]\r\n"
    "  ids_url_main   =   URL-Adresse:   \r\n"
    "IDS_QUOTED=\"  padded  \"\n"
    "IDS_SINGLE='single'\n"
    "IDS_LONE=\"\n"
    "IDS_MIXED=\"open'\n"
    "IDS_EMPTY=\n"
    "IDS_NOEQUALS\n"
    "IDS_TWICE=first\n"
    "IDS_TWICE=second\n"
    "IDS_EQUALS=a=b\n"
    ";IDS_COMMENTED=hidden\n"
    "[Français]\r"
    "CLÉ=accentuée\r"
    "[MAINDLGTEXT]\n"
    "IDS_LATER=second section of the same name\n";

struct Case {
    const char* section;
    const char* key;
    const char* expected;  // nullptr: not found
};

class IniMatching : public ::testing::TestWithParam<Case> {};

TEST_P(IniMatching, FindsAsTheProfileRoutineDoes) {
    const Case& c = GetParam();
    const auto value = FindIniValue(kFile, c.section, c.key);
    if (c.expected == nullptr) {
        // gtest streams the message only when the expectation fails, which is exactly when value
        // holds something, so *value is safe to evaluate there.
        EXPECT_FALSE(value) << *value;
    } else {
        ASSERT_TRUE(value);
        EXPECT_EQ(*value, c.expected);
    }
}

// Section and key names are trimmed and compared without case. Only the first key in the first
// matching section counts, so IDS_TWICE gives "first" and IDS_LATER is not found. Quotes are
// stripped only as a matched pair. A line without '=', a commented line or a key before any
// section never matches, and a value keeps any later '='.
INSTANTIATE_TEST_SUITE_P(
    Rules, IniMatching,
    ::testing::Values(
        Case{"MAINDLGTEXT", "IDS_URL_MAIN", "URL-Adresse:"},
        // A key asked with a trailing blank matches the trimmed key of the file.
        Case{"MAINDLGTEXT", "IDS_URL_MAIN ", "URL-Adresse:"},
        Case{"maindlgtext", "Ids_Url_Main", "URL-Adresse:"},
        Case{"MAINDLGTEXT", "IDS_QUOTED", "  padded  "},
        Case{"MAINDLGTEXT", "IDS_SINGLE", "single"}, Case{"MAINDLGTEXT", "IDS_LONE", "\""},
        Case{"MAINDLGTEXT", "IDS_MIXED", "\"open'"}, Case{"MAINDLGTEXT", "IDS_EMPTY", ""},
        Case{"MAINDLGTEXT", "IDS_NOEQUALS", nullptr}, Case{"MAINDLGTEXT", "IDS_TWICE", "first"},
        Case{"MAINDLGTEXT", "IDS_EQUALS", "a=b"}, Case{"MAINDLGTEXT", "IDS_COMMENTED", nullptr},
        Case{"MAINDLGTEXT", "KEY", nullptr}, Case{"MAINDLGTEXT", "IDS_LATER", nullptr},
        Case{"MAINDLGTEXT", "", nullptr}, Case{"FRANÇAIS", "clé", "accentuée"},
        Case{"OTHER", "IDS_URL_MAIN", nullptr}));

TEST(IniReader, LongValuesAreCutTo259CharactersWithoutSplittingOne) {
    test::TempDir dir;
    const std::string path = dir.file("long.ini");
    std::string value;
    for (int i = 0; i < 300; ++i) {
        // Alternates one-byte 'x' with a two-byte character, 150 of each.
        value += (i % 2) ? "é" : "x";
    }
    test::WriteWholeFile(path, "[S]\nK=" + value + "\n");
    const std::string shown = ReadProfileString("S", "K", "default", path);
    EXPECT_EQ(shown, CutToCodePoints(value, 259));
    // 259 code points starting with 'x' are 130 'x' and 129 two-byte characters, 130 + 258 = 388
    // bytes.
    EXPECT_EQ(shown.size(), 130u * 1 + 129u * 2);  // 130 'x' and 129 'é'
    // The default is cut the same way.
    EXPECT_EQ(ReadProfileString("S", "missing", value, path).size(), shown.size());
}

TEST(IniReader, MissingFileFolderSectionOrKeyGiveTheDefault) {
    test::TempDir dir;
    EXPECT_EQ(ReadProfileString("S", "K", "dflt ", dir.file("none.ini")), "dflt ");
    // A folder given as the file also yields the default.
    EXPECT_EQ(ReadProfileString("S", "K", "dflt", dir.path()), "dflt");
    test::WriteWholeFile(dir.file("a.ini"), "[S]\nK=v\n");
    EXPECT_EQ(ReadProfileString("T", "K", "dflt", dir.file("a.ini")), "dflt");
    EXPECT_EQ(ReadProfileString("S", "L", "dflt", dir.file("a.ini")), "dflt");
}

TEST(IniReader, ReadsUtf16WithByteOrderMarkAndUtf8WithOrWithout) {
    test::TempDir dir;
    const std::u16string text = u"[LANGUAGE]\r\nLANGUAGE=Deutsch \U0001F600\r\n";
    // Builds UTF-16LE by hand: the FF FE byte order mark and then each unit low byte first. The
    // emoji takes two units as a surrogate pair.
    std::string utf16le = "\xFF\xFE";
    for (char16_t unit : text) {
        utf16le += static_cast<char>(unit & 0xFF);
        utf16le += static_cast<char>(unit >> 8);
    }
    test::WriteWholeFile(dir.file("le.ini"), utf16le);
    test::WriteWholeFile(dir.file("bom.ini"), "\xEF\xBB\xBF[LANGUAGE]\nLANGUAGE=Español\n");
    test::WriteWholeFile(dir.file("bad.ini"),
                         "[LANGUAGE]\nLANGUAGE=a\xFF"
                         "b\n");
    EXPECT_EQ(ReadProfileString("LANGUAGE", "LANGUAGE", "", dir.file("le.ini")),
              "Deutsch \U0001F600");
    EXPECT_EQ(ReadProfileString("LANGUAGE", "LANGUAGE", "", dir.file("bom.ini")), "Español");
    // A byte that is not valid UTF-8 must come back as U+FFFD and not end the value.
    EXPECT_EQ(ReadProfileString("LANGUAGE", "LANGUAGE", "", dir.file("bad.ini")), "a\uFFFDb");
}

TEST(IniReader, EveryReadSeesTheFileAsItIsNow) {
    test::TempDir dir;
    const std::string path = dir.file("live.ini");
    test::WriteWholeFile(path, "[S]\nK=one\n");
    EXPECT_EQ(ReadProfileString("S", "K", "", path), "one");
    test::WriteWholeFile(path, "[S]\nK=two\n");
    // The second read returns the new value, so no result is kept between calls.
    EXPECT_EQ(ReadProfileString("S", "K", "", path), "two");
}

TEST(LangText, CaseFoldingCoversAccentedLetters) {
    EXPECT_TRUE(EqualsIgnoringCase("FRANÇAIS", "français"));
    EXPECT_TRUE(EqualsIgnoringCase("ŁÓDŹ", "łódź"));
    EXPECT_TRUE(EqualsIgnoringCase("РУССКИЙ", "русский"));
    EXPECT_FALSE(EqualsIgnoringCase("English", "Englisch"));
    // The trailing blank alone must make the strings unequal.
    EXPECT_FALSE(EqualsIgnoringCase("a", "a "));
}

}  // namespace
}  // namespace lumio
