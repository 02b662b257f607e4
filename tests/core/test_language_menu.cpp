/*
 * Tests LanguageMenu over a temporary program folder whose Languages folder the fixture creates.
 * Discover lists the .ini files there, with the extension matched in any case, and a folder named
 * like one is left out. Each item gets the command kFirstLanguageCommand plus its index and a
 * display name taken from the file's [LANGUAGE] LANGUAGE entry, or else from its base name. Choose
 * turns a command back into an index and sets the global language file path, while
 * DetermineSelection picks the selection from a stored index or a stored path. The fixture's
 * destructor clears that global path so no test leaks its choice into the next.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "core/lang/lang_catalogue.h"
#include "core/lang/lang_string.h"
#include "core/lang/language_menu.h"
#include "support/temp_dir.h"

namespace lumio {
namespace {

// A program folder with a Languages folder beside the "executable".
class LanguageMenuTest : public ::testing::Test {
protected:
    // The folder must exist before AddFile can write into it; the test for a missing folder
    // removes it again.
    LanguageMenuTest() { std::filesystem::create_directory(languages()); }
    ~LanguageMenuTest() override { SetLanguageFilePath(""); }

    // Derived from the program path through LanguagesFolder, so the tests use the same location
    // Discover looks in.
    std::string languages() const { return LanguagesFolder(program_.path()); }
    void AddFile(const std::string& name, const std::string& text) const {
        test::WriteWholeFile(languages() + "/" + name, text);
    }
    // Gives -1 when no item has that base name; the tests look items up by name because the order
    // of discovery is not fixed.
    int IndexOf(const LanguageMenu& menu, const std::string& baseName) const {
        const auto& items = menu.items();
        const auto it = std::find_if(items.begin(), items.end(),
                                     [&](const LanguageItem& i) { return i.baseName == baseName; });
        return it == items.end() ? -1 : static_cast<int>(it - items.begin());
    }

    test::TempDir program_;
};

TEST_F(LanguageMenuTest, ListsIniFilesWithDisplayNamesAndCommands) {
    // Klingon has no [LANGUAGE] section and so shows its base name; Upper.INI uses lower-case
    // section and key, which still match; notes.txt and the folder folder.ini must not be listed.
    AddFile("Deutsch.ini", "[LANGUAGE]\nLANGUAGE=Deutsch (Deutschland)\n");
    AddFile("Klingon.ini", "[MAINDLGBUTTON]\nIDS_BTSTART_MAIN=BEGIN\n");
    AddFile("Upper.INI", "[language]\nlanguage=Upper case\n");
    AddFile("notes.txt", "[LANGUAGE]\nLANGUAGE=Not a language\n");
    std::filesystem::create_directory(languages() + "/folder.ini");

    LanguageMenu menu;
    menu.Discover(program_.path());
    // Exactly the three .ini files count.
    ASSERT_EQ(menu.count(), 3);
    for (int i = 0; i < menu.count(); ++i) {
        // Commands run on without gaps from kFirstLanguageCommand in item order.
        EXPECT_EQ(menu.items()[i].command, kFirstLanguageCommand + i);
    }
    EXPECT_EQ(menu.items()[IndexOf(menu, "Deutsch")].displayName, "Deutsch (Deutschland)");
    EXPECT_EQ(menu.items()[IndexOf(menu, "Klingon")].displayName, "Klingon");
    EXPECT_EQ(menu.items()[IndexOf(menu, "Upper")].displayName, "Upper case");

    // A file that defines one key changes that text only.
    const int klingon = IndexOf(menu, "Klingon");
    ASSERT_TRUE(menu.Choose(kFirstLanguageCommand + klingon));
    EXPECT_EQ(menu.selectedIndex(), klingon);
    EXPECT_EQ(GetLanguageFilePath(), LanguageFilePath("Klingon", program_.path()));
    // Only the key the file defines changes; the next two lookups fall back to the built-in STOP
    // and URL: texts.
    EXPECT_EQ(LangText("MAINDLGBUTTON", "IDS_BTSTART_MAIN"), "BEGIN");
    EXPECT_EQ(LangText("MAINDLGBUTTON", "IDS_BTSTOP_MAIN"), "STOP");
    EXPECT_EQ(LangText("MAINDLGTEXT", "IDS_URL_MAIN "), "URL:");

    // The file is used as found, whatever the case of its extension.
    ASSERT_TRUE(menu.Choose(kFirstLanguageCommand + IndexOf(menu, "Upper")));
    // The default "English" would come back if the upper-case file were not read.
    EXPECT_EQ(LoadLangString("LANGUAGE", "LANGUAGE", "English", GetLanguageFilePath()),
              "Upper case");
}

TEST_F(LanguageMenuTest, MissingFolderGivesAnEmptyMenuAndBuiltInTexts) {
    // The folder is empty at this point, so remove succeeds and Discover finds nothing.
    std::filesystem::remove(languages());
    LanguageMenu menu;
    menu.Discover(program_.path());
    EXPECT_EQ(menu.count(), 0);
    // A stored index of -1 and the folder path give no match in an empty menu, so the selection
    // stays -1.
    menu.DetermineSelection(-1, languages());
    EXPECT_EQ(menu.selectedIndex(), -1);
    // With no items, even the first language command is refused.
    EXPECT_FALSE(menu.Choose(kFirstLanguageCommand));
    // A path that names the folder instead of a file still yields the built-in texts.
    SetLanguageFilePath(languages());
    EXPECT_EQ(LangText("MAINDLGBUTTON", "IDS_BTSTART_MAIN"), "START");
}

TEST_F(LanguageMenuTest, FirstStartSelectsTheFirstItemMatchingTheActiveNameInAnyCase) {
    // Two files whose names differ only in case, neither naming itself: both are listed under
    // their base names and both match the active name "English".
    AddFile("english.ini", "[MAINDLGBUTTON]\nIDS_BTSTART_MAIN=go\n");
    AddFile("English.ini", "[MAINDLGBUTTON]\nIDS_BTSTART_MAIN=Go\n");
    AddFile("Deutsch.ini", "[LANGUAGE]\nLANGUAGE=Deutsch\n");
    LanguageMenu menu;
    menu.Discover(program_.path());
    ASSERT_EQ(menu.count(), 3);
    // Both spellings are listed; min picks whichever came first, since the folder order is not
    // known in advance.
    const int first = std::min(IndexOf(menu, "english"), IndexOf(menu, "English"));

    // With the folder as the stored path no file is named, so the active name "English" decides,
    // matched without regard to case.
    menu.DetermineSelection(-1, languages());  // no stored path: the folder itself
    EXPECT_EQ(menu.selectedIndex(), first);

    // A stored path naming a file selects the item for that file.
    menu.DetermineSelection(-1, LanguageFilePath("Deutsch", program_.path()));
    EXPECT_EQ(menu.selectedIndex(), IndexOf(menu, "Deutsch"));

    // A stored index is kept as it is, even one the menu does not have.
    menu.DetermineSelection(7, languages());
    EXPECT_EQ(menu.selectedIndex(), 7);
}

TEST_F(LanguageMenuTest, FilesBeyondTheFortiethAreListedButDoNothing) {
    for (int i = 0; i < 45; ++i) {
        // Empty files carry no [LANGUAGE] entry, so each item shows its base name.
        AddFile("Lang" + std::to_string(i) + ".ini", "");
    }
    LanguageMenu menu;
    menu.Discover(program_.path());
    ASSERT_EQ(menu.count(), 45);
    // The 45th item still gets a command number, one past the usable range.
    EXPECT_EQ(menu.items().back().command, kFirstLanguageCommand + 44);

    // kLastLanguageCommand maps to index 39, so exactly 40 commands, kFirst+0 to kFirst+39, can
    // choose a language.
    ASSERT_TRUE(menu.Choose(kLastLanguageCommand));
    EXPECT_EQ(menu.selectedIndex(), 39);
    const std::string chosen = GetLanguageFilePath();
    EXPECT_EQ(chosen, LanguageFilePath(menu.items()[39].baseName, program_.path()));

    for (int command :
         {kLastLanguageCommand + 1, kFirstLanguageCommand + 44, kFirstLanguageCommand - 1}) {
        EXPECT_FALSE(menu.Choose(command)) << command;
    }
    // Refused commands leave both the selection and the global path as the last successful Choose
    // set them.
    EXPECT_EQ(menu.selectedIndex(), 39);
    EXPECT_EQ(GetLanguageFilePath(), chosen);
}

}  // namespace
}  // namespace lumio
