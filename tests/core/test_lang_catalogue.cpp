/*
 * Checks the built-in text catalogue and the shipped language files against each other.
 * CatalogueKeys brings every section and key into one form (upper case, outer blanks cut) so that
 * two entries differing only in case or padding fall together, and comparing set sizes then proves
 * the keys unique. Shipped files are read from data/Languages under LUMIO_SOURCE_DIR, or under the
 * working folder when that variable is unset. Each file must be UTF-8 and define every catalogue
 * key exactly once with a non-empty value, and nothing else. A test that sets the global language
 * file path resets it to "" at its end.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <utility>

#include "core/lang/ini_reader.h"
#include "core/lang/lang_catalogue.h"
#include "core/lang/lang_string.h"
#include "core/lang/lang_text.h"
#include "support/temp_dir.h"

namespace lumio {
namespace {

// Works on a copy; the cast through unsigned char keeps bytes above 0x7F a valid argument for
// std::toupper.
std::string Upper(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return out;
}

// Cuts spaces only, not tabs: for " IDS_URL_MAIN " first is 1 and last is 12, so 12 characters are
// kept; a text of blanks alone gives npos and so "".
std::string Trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(' ');
    const auto last = text.find_last_not_of(' ');
    return first == std::string_view::npos ? "" : std::string(text.substr(first, last - first + 1));
}

using KeySet = std::set<std::pair<std::string, std::string>>;

// Section and key as the profile routine compares them.
KeySet CatalogueKeys() {
    KeySet keys;
    for (const CatalogueEntry& entry : BuiltInCatalogue()) {
        keys.emplace(Upper(entry.section), Upper(Trimmed(entry.key)));
    }
    return keys;
}

// getenv gives null when the variable is unset, and the path is then relative to the working
// folder.
std::string ShippedLanguagesFolder() {
    const char* source = std::getenv("LUMIO_SOURCE_DIR");
    return std::string(source ? source : ".") + "/data/Languages";
}

TEST(LangCatalogue, KeysAreUniqueAndTheMendedQualityTextIsDistinct) {
    // The sizes match only if no two catalogue entries collapse to the same upper-cased, trimmed
    // pair.
    EXPECT_EQ(CatalogueKeys().size(), BuiltInCatalogue().size());
    EXPECT_EQ(BuiltInText("MAINDLGSTATUS", "IDS_HIGHQUALITYAVAILABLE"),
              "High Quality Video Available!");
    EXPECT_EQ(BuiltInText("MAINDLGSTATUS", "IDS_NORMALQUALITYAVAILABLE"),
              "Normal Quality Video Available!");
    // The program asks with the trailing blank; the catalogue keeps that spelling.
    EXPECT_EQ(BuiltInText("MAINDLGTEXT", "IDS_URL_MAIN "), "URL:");
    // Same rule as above: the browse button's key is also looked up with its trailing blank.
    EXPECT_EQ(BuiltInText("MAINDLGBUTTON", "IDS_BTBROWSE_MAIN "), "Browse...");
}

TEST(LangCatalogue, AMissingKeyShowsTheBuiltInTextExactly) {
    test::TempDir dir;
    const std::string path = dir.file("Empty.ini");
    // The file exists and parses, but its one key carries an extra X, so every lookup below has to
    // fall back to the built-in text.
    test::WriteWholeFile(path, "[MAINDLGTEXT]\nIDS_URL_MAINX=wrong key\n");
    SetLanguageFilePath(path);
    for (const CatalogueEntry& entry : BuiltInCatalogue()) {
        // Compared byte for byte, so even the line breaks of two-line messages must come through
        // unchanged.
        EXPECT_EQ(LangText(entry.section, entry.key), entry.text) << entry.key;
    }
    // The path is global; clearing it keeps later tests on the built-in texts.
    SetLanguageFilePath("");
}

TEST(ShippedLanguages, EveryFileDefinesExactlyTheCatalogueKeys) {
    const std::string folder = ShippedLanguagesFolder();
    const KeySet expected = CatalogueKeys();
    std::set<std::string> names;
    for (const auto& file : std::filesystem::directory_iterator(folder)) {
        const std::string path = file.path().string();
        if (file.path().extension() != ".ini") {
            continue;
        }
        const auto bytes = test::ReadWholeFile(path);
        SCOPED_TRACE(path);
        // A file passes only when sanitizing leaves its bytes exactly as they were.
        EXPECT_EQ(SanitizeUtf8(bytes), bytes) << "not UTF-8";
        KeySet found;
        for (const IniEntry& entry : ListIniEntries(DecodeIniText(bytes))) {
            const bool fresh =
                found.emplace(Upper(entry.section), Upper(Trimmed(entry.key))).second;
            EXPECT_TRUE(fresh) << "twice: " << entry.key;
            EXPECT_FALSE(entry.value.empty()) << "empty: " << entry.key;
        }
        // Checks both ways: every catalogue key must be present, and the next loop rejects keys
        // the catalogue does not know.
        for (const auto& key : expected) {
            EXPECT_TRUE(found.count(key)) << "missing: [" << key.first << "] " << key.second;
        }
        for (const auto& key : found) {
            EXPECT_TRUE(expected.count(key)) << "unknown: [" << key.first << "] " << key.second;
        }
        // Gathers each file's own display name; the empty default means a file without one adds
        // "".
        names.insert(LoadLangString("LANGUAGE", "LANGUAGE", "", path));
    }
    EXPECT_EQ(names, (std::set<std::string>{"Deutsch", "English", "Español", "Français"}));
}

TEST(ShippedLanguages, EnglishFileRepeatsTheBuiltInTexts) {
    const std::string path = ShippedLanguagesFolder() + "/English.ini";
    for (const CatalogueEntry& entry : BuiltInCatalogue()) {
        std::string expected(entry.text);
        // A value is one line: the two-line messages are joined with a blank.
        std::replace(expected.begin(), expected.end(), '\n', ' ');
        EXPECT_EQ(LoadLangString(entry.section, entry.key, "(missing)", path), expected)
            << entry.key;
    }
}

}  // namespace
}  // namespace lumio
