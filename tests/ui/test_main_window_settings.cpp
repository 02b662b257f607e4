#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "core/lang/lang_catalogue.h"
#include "core/lang/lang_string.h"
#include "core/lang/language_menu.h"
#include "core/settings/proxy_config.h"
#include "platform/trace.h"
#include "platform/user_folders.h"
#include "support/temp_dir.h"
#include "ui/main_window_settings.h"

namespace lumio {
namespace {

// One "installation": a settings store and a program folder with the shipped language files.
class MainWindowSettingsTest : public ::testing::Test {
protected:
    MainWindowSettingsTest() {
        std::filesystem::create_directories(LanguagesFolder(program_.path()));
        const char* source = std::getenv("LUMIO_SOURCE_DIR");
        for (const char* name : {"English.ini", "Deutsch.ini"}) {
            std::filesystem::copy_file(
                std::string(source ? source : ".") + "/data/Languages/" + name,
                LanguagesFolder(program_.path()) + "/" + name);
        }
        SetProxyConfig(ProxyConfig{});
    }
    ~MainWindowSettingsTest() override { SetLanguageFilePath(""); }

    AppProfile Profile() const {
        return AppProfile(RegistryStore(store_.file("settings.reg")), "Lumio Software", "lumio");
    }
    // A fresh start of the program: a new window loading what the last one saved.
    MainWindowSettings Start() const {
        MainWindowSettings settings(Profile(), program_.path());
        settings.LoadSettings();
        return settings;
    }

    test::TempDir store_;
    test::TempDir program_;
};

TEST_F(MainWindowSettingsTest, FirstStartWithAnEmptyStoreUsesEveryDefault) {
    const MainWindowSettings s = Start();
    EXPECT_EQ(s.outputFormat, 0);
    EXPECT_EQ(s.playSound, 1);
    EXPECT_EQ(s.showPopup, 1);
    EXPECT_EQ(s.openExplorer, 0);
    EXPECT_EQ(s.autoCheckUpdate, 1);
    EXPECT_EQ(s.useProxy, 0);
    EXPECT_EQ(s.proxyLogin, 0);
    EXPECT_EQ(s.proxyServer, "");
    EXPECT_EQ(s.proxyPort, 8080);
    EXPECT_EQ(s.proxyUser, "");
    EXPECT_EQ(s.proxyPassword, "");
    EXPECT_EQ(s.theme, 0);
    EXPECT_EQ(s.saveDirectory, platform::HomeFolder() + "/Downloads");
    EXPECT_EQ(s.selectedLanguage, -1);

    const ProxyConfig proxy = GetProxyConfig();
    EXPECT_EQ(proxy.useProxy, 0);
    EXPECT_EQ(proxy.port, 8080);

    // The language path names the folder itself: every text is the built-in English one,
    // although language files are there.
    EXPECT_EQ(GetLanguageFilePath(), LanguagesFolder(program_.path()));
    EXPECT_EQ(LangText("MAINDLGBUTTON", "IDS_BTSTOP_MAIN"), "STOP");
    EXPECT_EQ(LangText("MAINDLGTEXT", "IDS_URL_MAIN "), "URL:");

    // Reading creates nothing.
    EXPECT_FALSE(std::filesystem::exists(store_.file("settings.reg")));
}

struct StoredInt {
    const char* section;
    const char* name;
    int32_t MainWindowSettings::*field;
};

// Every option under its exact section and value name, written at close and read at the next
// start (a directory chosen with Browse and never used included).
TEST_F(MainWindowSettingsTest, EveryOptionSurvivesARestartUnderItsExactName) {
    MainWindowSettings s = Start();
    s.outputFormat = 12;
    s.playSound = 0;
    s.showPopup = 0;
    s.openExplorer = 1;
    s.autoCheckUpdate = 0;
    s.useProxy = 1;
    s.proxyLogin = 1;
    s.proxyServer = "proxy.example";
    s.proxyPort = 3128;
    s.proxyUser = "ann";
    s.proxyPassword = "pw";
    s.theme = 4;
    s.saveDirectory = "/media/Vidéos du jour";
    s.selectedLanguage = 2;
    s.chooseStream = 1;
    ASSERT_TRUE(s.SaveSettings());

    const StoredInt ints[] = {
        {"QualityAndFormat", "Output Format", &MainWindowSettings::outputFormat},
        {"OptionsMenu", "Play a sound", &MainWindowSettings::playSound},
        {"OptionsMenu", "Display pop up notification in Sys tray", &MainWindowSettings::showPopup},
        {"OptionsMenu", "Open Explorer ", &MainWindowSettings::openExplorer},
        {"Update", "Corvex Check Update", &MainWindowSettings::autoCheckUpdate},
        {"Proxy Settings", "Proxy Settings", &MainWindowSettings::useProxy},
        {"Login to Proxy Server", "Login to Proxy Server", &MainWindowSettings::proxyLogin},
        {"Proxy Port", "Corvex Proxy Port", &MainWindowSettings::proxyPort},
        {"Theme", "Corvex Theme", &MainWindowSettings::theme},
        {"Language", "Selected Language", &MainWindowSettings::selectedLanguage},
        {"Downloads", "Choose the stream after analysis", &MainWindowSettings::chooseStream},
    };
    const AppProfile profile = Profile();
    for (const StoredInt& stored : ints) {
        EXPECT_EQ(profile.GetProfileInt(stored.section, stored.name, -99), s.*stored.field)
            << stored.name;
    }
    EXPECT_EQ(profile.GetProfileString("Proxy Server", "Corvex Proxy Server", ""), "proxy.example");
    EXPECT_EQ(profile.GetProfileString("Proxy User", "Corvex Proxy User", ""), "ann");
    EXPECT_EQ(profile.GetProfileString("SaveDirectory", "Corvex Save Dir", ""),
              "/media/Vidéos du jour");

    const MainWindowSettings next = Start();
    for (const StoredInt& stored : ints) {
        EXPECT_EQ(next.*stored.field, s.*stored.field) << stored.name;
    }
    EXPECT_EQ(next.proxyServer, "proxy.example");
    EXPECT_EQ(next.proxyUser, "ann");
    EXPECT_EQ(next.proxyPassword, "pw");
    EXPECT_EQ(next.saveDirectory, "/media/Vidéos du jour");

    const ProxyConfig proxy = GetProxyConfig();
    EXPECT_EQ(proxy.useProxy, 1);
    EXPECT_EQ(proxy.server, "proxy.example");
    EXPECT_EQ(proxy.port, 3128);
    EXPECT_EQ(proxy.useLogin, 1);
    EXPECT_EQ(proxy.user, "ann");
    EXPECT_EQ(proxy.password, "pw");
}

TEST_F(MainWindowSettingsTest, ExplorerOptionIsOnlyReadWithItsTrailingBlank) {
    AppProfile profile = Profile();
    ASSERT_TRUE(profile.WriteProfileInt("OptionsMenu", "Open Explorer", 1));
    EXPECT_EQ(Start().openExplorer, 0);

    ASSERT_TRUE(profile.WriteProfileInt("OptionsMenu", "Open Explorer ", 1));
    EXPECT_EQ(Start().openExplorer, 1);
}

TEST_F(MainWindowSettingsTest, ChosenLanguageIsStoredAsATailAndFoundAtTheNextStart) {
    MainWindowSettings s = Start();
    LanguageMenu menu;
    menu.Discover(program_.path());
    menu.DetermineSelection(s.selectedLanguage, GetLanguageFilePath());
    int deutsch = -1;
    for (int i = 0; i < menu.count(); ++i) {
        if (menu.items()[i].displayName == "Deutsch") {
            deutsch = i;
        }
    }
    ASSERT_GE(deutsch, 0);
    ASSERT_TRUE(menu.Choose(menu.items()[deutsch].command));
    s.selectedLanguage = menu.selectedIndex();
    EXPECT_EQ(LangText("MAINDLGBUTTON", "IDS_BTSTOP_MAIN"), "STOPP");
    ASSERT_TRUE(s.SaveSettings());

    EXPECT_EQ(Profile().GetProfileString("Language", "Language Path", ""), "/Deutsch.ini");
    SetLanguageFilePath("");

    const MainWindowSettings next = Start();
    EXPECT_EQ(next.selectedLanguage, deutsch);
    EXPECT_EQ(GetLanguageFilePath(), LanguageFilePath("Deutsch", program_.path()));
    EXPECT_EQ(LangText("MAINDLGBUTTON", "IDS_BTSTOP_MAIN"), "STOPP");
}

// An old store holds the password in plain text: it still works, and the next save protects
// it. The password never reaches a trace line.
TEST_F(MainWindowSettingsTest, PlainPasswordIsUsedAndStoredProtectedAtTheNextSave) {
    const std::string password = "plain-Pa55word";
    std::vector<std::string> traced;
    std::mutex tracedMutex;
    platform::SetTraceSink([&](std::string_view line) {
        std::lock_guard<std::mutex> lock(tracedMutex);
        traced.emplace_back(line);
    });

    AppProfile profile = Profile();
    ASSERT_TRUE(profile.WriteProfileString("Proxy Password", "Corvex Proxy Password", password));
    MainWindowSettings s = Start();
    EXPECT_EQ(s.proxyPassword, password);
    EXPECT_EQ(GetProxyConfig().password, password);

    ASSERT_TRUE(s.SaveSettings());
    const std::string stored =
        profile.GetProfileString("Proxy Password", "Corvex Proxy Password", "");
    EXPECT_NE(stored, password);
    EXPECT_FALSE(stored.empty());
    EXPECT_EQ(test::ReadWholeFile(store_.file("settings.reg")).find(password), std::string::npos);
    EXPECT_EQ(Start().proxyPassword, password);

    // Saving again with nothing changed leaves the store as it was.
    const std::string before = test::ReadWholeFile(store_.file("settings.reg"));
    ASSERT_TRUE(s.SaveSettings());
    EXPECT_EQ(test::ReadWholeFile(store_.file("settings.reg")), before);

    platform::SetTraceSink({});
    for (const std::string& line : traced) {
        EXPECT_EQ(line.find(password), std::string::npos) << line;
    }
}

}  // namespace
}  // namespace lumio
