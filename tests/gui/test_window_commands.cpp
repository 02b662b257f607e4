// The main window's commands besides START: the About box, Help, Show Folder, and the
// settings the window keeps when it closes.

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <cstdlib>
#include <filesystem>

#include "core/settings/settings_profile.h"
#include "gui/about_dialog.h"
#include "gui/options_menu.h"
#include "gui/see_through_controls.h"
#include "platform/user_folders.h"
#include "window_fixture.h"

namespace lumio::test {
namespace {

namespace fs = std::filesystem;
using gui::OptionsMenu;

// What an About box showed while it was open.
struct AboutSeen {
    QString title;
    QStringList labels;
    QString okText;
    QString bannerFile;
};

class WindowCommandsTest : public ::testing::Test, public WindowFixture {
protected:
    static AppProfile Profile() {
        return AppProfile(RegistryStore::ForCurrentUser(), "Lumio Software", "lumio");
    }

    // Opens the About box from the options menu, notes what it shows and presses its OK.
    AboutSeen OpenAbout() {
        AboutSeen seen;
        QTimer::singleShot(0, [&seen] {
            auto* about = qobject_cast<gui::AboutDialog*>(QApplication::activeModalWidget());
            if (about == nullptr) {
                return;
            }
            seen.title = about->windowTitle();
            for (const QLabel* label : about->findChildren<QLabel*>()) {
                seen.labels.push_back(label->text());
            }
            seen.bannerFile = about->BannerFile();
            auto* ok = about->findChild<QPushButton*>();
            seen.okText = ok->text();
            ok->click();
        });
        // Never left open by a box that did not show what the first look expects.
        QTimer::singleShot(10000, [] {
            if (QWidget* modal = QApplication::activeModalWidget()) {
                modal->close();
            }
        });
        window().Options().Action(OptionsMenu::kAbout)->trigger();
        return seen;
    }
};

TEST_F(WindowCommandsTest, AboutBoxShowsItsTextsVersionAndTheBannerOfTheLanguage) {
    // The fifth language of the menu, as a previous run stored it.
    ASSERT_TRUE(Profile().WriteProfileInt("Language", "Selected Language", 4));
    Open();
    const AboutSeen english = OpenAbout();
    EXPECT_EQ(english.title, "About Lumio VedOzuz Uzavuvader");
    for (const char* text :
         {"Lumio VedOzuz Uzavuvader", "Version:", "1.6.0.742",
          "Copyright (C) 2008-2026 Lumio developers.",
          "Free software under the GNU General Public License, version 3 or later. It comes with "
          "no warranty.",
          "Built with:"}) {
        EXPECT_TRUE(english.labels.contains(QString::fromUtf8(text)))
            << text << " in " << english.labels.join(QStringLiteral(" | ")).toStdString();
    }
    // Every library the program is built on, with its licence.
    const QString all = english.labels.join(QLatin1Char('\n'));
    for (const char* credit :
         {"Qt 6: LGPL-3.0-only", "FFmpeg: GPL-2.0-or-later", "OpenSSL: Apache-2.0",
          "libsodium: ISC", "zlib: Zlib", "SQLite: public domain"}) {
        EXPECT_TRUE(all.contains(QString::fromUtf8(credit))) << credit;
    }
    EXPECT_EQ(english.okText, "OK");
    EXPECT_TRUE(english.bannerFile.endsWith("/Images/about_banner_alt.svg"))
        << english.bannerFile.toStdString();
    EXPECT_TRUE(QFileInfo(english.bannerFile).isFile());

    // A language chosen from the menu: its texts and the first banner.
    const int deutsch = LanguageCommand("Deutsch");
    ASSERT_NE(deutsch, 0);
    window().OnCommand(deutsch);
    const AboutSeen german = OpenAbout();
    EXPECT_TRUE(german.labels.contains(QString::fromUtf8(
        "Freie Software unter der GNU General Public License, Version 3 oder später. Ohne jede "
        "Gewährleistung.")))
        << german.labels.join(QStringLiteral(" | ")).toStdString();
    EXPECT_TRUE(german.bannerFile.endsWith("/Images/about_banner.svg"))
        << german.bannerFile.toStdString();

    // No language selected, or one past the eighth: no banner.
    struct Case {
        int language;
        const char* banner;  // empty: none
    };
    for (const Case c :
         {Case{-1, ""}, Case{0, "about_banner.svg"}, Case{7, "about_banner.svg"}, Case{8, ""}}) {
        gui::AboutDialog about(c.language, &window());
        EXPECT_EQ(QFileInfo(about.BannerFile()).fileName(), c.banner) << c.language;
    }
}

TEST_F(WindowCommandsTest, HelpOpensTheShippedPageOrTheConfiguredAddress) {
    Open();
    QTest::mouseClick(window().ButtonById(1007), Qt::LeftButton);
    ASSERT_EQ(opened_.size(), 1u);
    EXPECT_TRUE(opened_.back().isLocalFile()) << opened_.back().toString().toStdString();
    EXPECT_TRUE(opened_.back().toLocalFile().endsWith("/Help/index.html"));
    EXPECT_TRUE(QFileInfo(opened_.back().toLocalFile()).isFile());

    setenv("LUMIO_HELP_URL", "https://help.test/lumio/", 1);
    QTest::mouseClick(window().ButtonById(1007), Qt::LeftButton);
    unsetenv("LUMIO_HELP_URL");
    ASSERT_EQ(opened_.size(), 2u);
    EXPECT_EQ(opened_.back(), QUrl("https://help.test/lumio/"));
    EXPECT_TRUE(errors_.empty());
}

TEST_F(WindowCommandsTest, ATargetTheDesktopCannotOpenIsNamedInAMessageBox) {
    Open();
    desktopOpens_ = false;  // no xdg-open, or no program for the type
    ChooseSaveDirectory(saveDir_.path());
    struct Case {
        int button;
        std::string named;  // the path the box ends with
    };
    for (const Case& c : {Case{1004, saveDir_.path()}, Case{1007, ""}}) {
        SCOPED_TRACE(c.button);
        errors_.clear();
        QTest::mouseClick(window().ButtonById(c.button), Qt::LeftButton);
        ASSERT_EQ(errors_.size(), 1u);
        const std::string prefix =
            "Lumio VedOzuz Uzavuvader: The desktop found no program to open this:\n";
        EXPECT_EQ(errors_.front().rfind(prefix, 0), 0u) << errors_.front();
        const std::string named = errors_.front().substr(prefix.size());
        if (!c.named.empty()) {
            EXPECT_EQ(named, c.named);
        } else {
            EXPECT_TRUE(QString::fromStdString(named).endsWith(QStringLiteral("/Help/index.html")))
                << named;
        }
    }
}

TEST_F(WindowCommandsTest, ShowFolderOpensOnlyADirectoryThatPassesTheCheck) {
    Open();
    struct Case {
        std::string directory;
        bool opens;
        std::string error;  // when it does not open
    };
    const Case cases[] = {
        {saveDir_.path(), true, ""},
        {saveDir_.file("new/deeper"), true, ""},  // made, with its parent
        {saveDir_.file("a*b"), false,
         "Check Directory Name: The directory name has a wrong format or contains characters "
         "which are not allowed.\nCharacters which are not allowed like as:  /*?\"<>|"},
        {"videos", false, "Check Directory Name: The directory was set to a relative path."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.directory);
        opened_.clear();
        errors_.clear();
        ChooseSaveDirectory(c.directory);
        QTest::mouseClick(window().ButtonById(1004), Qt::LeftButton);
        if (c.opens) {
            EXPECT_TRUE(errors_.empty());
            ASSERT_EQ(opened_.size(), 1u);
            EXPECT_EQ(opened_.front(), QUrl::fromLocalFile(QString::fromStdString(c.directory)));
            EXPECT_TRUE(fs::is_directory(c.directory));
        } else {
            EXPECT_TRUE(opened_.empty());
            ASSERT_EQ(errors_.size(), 1u);
            EXPECT_EQ(errors_.front(), c.error);
        }
    }
    EXPECT_FALSE(fs::exists(saveDir_.file("a*b")));
}

// What the user set during a run is there at the next start: the folder chosen with Browse
// (never used for a download), the output format and the language.
TEST_F(WindowCommandsTest, ClosingKeepsTheBrowsedFolderOutputAndLanguage) {
    Open();
    const std::string chosen = saveDir_.file("chosen");
    ChooseSaveDirectory(chosen);
    EXPECT_EQ(window().SaveDirectoryBox()->text().toStdString(), chosen);
    SelectOutput(12);
    const int deutsch = LanguageCommand("Deutsch");
    ASSERT_NE(deutsch, 0);
    window().OnCommand(deutsch);
    const std::string germanStandingBy = StatusLine();
    Close();

    MainWindowSettings stored(Profile(), platform::ExecutableFolder());
    stored.LoadSettings();
    EXPECT_EQ(stored.saveDirectory, chosen);
    EXPECT_EQ(stored.outputFormat, 12);
    EXPECT_EQ(stored.selectedLanguage, deutsch - kFirstLanguageCommand);

    Open();
    EXPECT_EQ(window().SaveDirectoryBox()->text().toStdString(), chosen);
    EXPECT_EQ(window().OutputList()->currentIndex(), 12);
    EXPECT_EQ(StatusLine(), germanStandingBy);
    // Browse starts where the stored folder is.
    ChooseSaveDirectory(saveDir_.path());
    ASSERT_FALSE(browseStarts_.empty());
    EXPECT_EQ(browseStarts_.back().toStdString(), chosen);
}

}  // namespace
}  // namespace lumio::test
