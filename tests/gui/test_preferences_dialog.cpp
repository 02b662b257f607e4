// The Preferences dialog on copies of the window's options: OK, Cancel, Reset and the proxy.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <cstdlib>

#include "core/lang/lang_string.h"
#include "core/settings/proxy_config.h"
#include "gui/preference_pages.h"
#include "gui/preferences_dialog.h"
#include "gui/system_proxy_source.h"
#include "gui_app.h"
#include "support/temp_dir.h"
#include "ui/main_window_settings.h"

namespace lumio::test {
namespace {

using gui::CPreferenceDlg;

// Each test starts from one known set of window options (proxy on at old.lan:3128 with a login)
// and an empty process-wide proxy config; the desktop hooks record every question and message
// instead of showing a box.
class PreferencesTest : public ::testing::Test {
protected:
    // GuiApp comes first so the dialog's widgets can be built. The values differ from the defaults
    // checked after a reset. Resetting the global proxy config lets a refused OK be seen as a
    // server that stays empty.
    PreferencesTest() {
        GuiApp();
        settings.playSound = 1;
        settings.showPopup = 0;
        settings.openExplorer = 1;
        settings.autoCheckUpdate = 0;
        settings.useProxy = 1;
        settings.proxyServer = "old.lan";
        settings.proxyPort = 3128;
        settings.proxyLogin = 1;
        settings.proxyUser = "ann";
        settings.proxyPassword = "s3cret";
        SetProxyConfig(ProxyConfig());
    }

    // Each call builds a new shown dialog on the fixture's settings, which the tests read after OK
    // or Cancel. Messages are kept as "caption: text". A yes/no question returns answerYes, so a
    // test picks the answer before it clicks Reset.
    std::unique_ptr<CPreferenceDlg> Open() {
        gui::Desktop desktop;
        desktop.askYesNo = [this](QWidget*, const QString& text, const QString&) {
            questions.push_back(text.toStdString());
            return answerYes;
        };
        desktop.inform = [this](QWidget*, const QString& text, const QString& caption) {
            messages.push_back(caption.toStdString() + ": " + text.toStdString());
        };
        auto dialog = std::make_unique<CPreferenceDlg>(
            settings, desktop, [this] { return systemProxy; }, nullptr);
        // The dialog is shown so that isVisible can tell a dialog that stays open from one that OK
        // has closed.
        dialog->show();
        return dialog;
    }

    // The fields OK may write, to compare before and after.
    static std::vector<std::string> Fields(const MainWindowSettings& s) {
        // Every field is turned into text so one vector comparison covers ints and strings alike;
        // the order here is also the order of the defaults list in the reset test.
        return {std::to_string(s.playSound),
                std::to_string(s.showPopup),
                std::to_string(s.openExplorer),
                std::to_string(s.autoCheckUpdate),
                std::to_string(s.useProxy),
                s.proxyServer,
                std::to_string(s.proxyPort),
                std::to_string(s.proxyLogin),
                s.proxyUser,
                s.proxyPassword};
    }

    // The options of a first start: loaded from an empty store.
    static MainWindowSettings FirstStart() {
        // A fresh temporary folder holds no store file, so LoadSettings has nothing to read and
        // every field keeps its first-start value.
        const TempDir folder;
        // The global language path is saved before LoadSettings and put back after it, so the
        // other tests see the language path they had before.
        const std::string language = GetLanguageFilePath();
        MainWindowSettings fresh(
            AppProfile(RegistryStore(folder.file("settings.reg")), "Lumio Software", "lumio"),
            folder.path());
        fresh.LoadSettings();
        SetLanguageFilePath(language);
        // The global proxy config is cleared again, so that loading leaves nothing behind for the
        // test that calls this.
        SetProxyConfig(ProxyConfig());
        return fresh;
    }

    MainWindowSettings settings;
    std::vector<std::string> questions;
    std::vector<std::string> messages;
    // This is what every yes/no question returns; the reset test sets it to false to check that No
    // leaves the pages alone.
    bool answerYes = true;
    // This is the text the dialog gets when it asks for the desktop's proxy; it is empty until a
    // test sets it.
    std::string systemProxy;
};

TEST_F(PreferencesTest, OkTakesThePagesOrRefusesAnEmptyServer) {
    struct Case {
        const char* name;
        bool useProxy;
        const char* server;
        const char* port;
        bool login;
        bool accepted;
        // The stored values below are what the settings must hold after an accepted OK; an empty
        // message means no box is expected.
        const char* message;  // empty: none
        int storedPort;
        const char* storedUser;
    };
    // An invalid port still closes the dialog, but the old port 3128 stays and the typed user
    // "bob" is not taken, so the stored user stays "ann". With the proxy off, an empty server is
    // accepted.
    const Case cases[] = {
        {"empty server refused", true, "", "3128", true, false,
         "Lumio VedOzuz Uzavuvader: Proxy Server can not empty!", 3128, "ann"},
        {"proxy off with an empty server", false, "", "3128", true, true, "", 3128, "bob"},
        {"new proxy", true, "10.0.0.5", "8000", true, true, "", 8000, "bob"},
        // The port box's integer rule: the old port stays and the login fields are not taken.
        {"port not a number", true, "10.0.0.5", "81x", true, true,
         "Lumio VedOzuz Uzavuvader: Please enter an integer.", 3128, "ann"},
        // A port outside 1-65535 is no port: the same rule.
        {"port zero", true, "10.0.0.5", "0", true, true,
         "Lumio VedOzuz Uzavuvader: Please enter an integer.", 3128, "ann"},
        {"port negative", true, "10.0.0.5", "-80", true, true,
         "Lumio VedOzuz Uzavuvader: Please enter an integer.", 3128, "ann"},
        {"port past 65535", true, "10.0.0.5", "65536", true, true,
         "Lumio VedOzuz Uzavuvader: Please enter an integer.", 3128, "ann"},
        {"lowest port", true, "10.0.0.5", "1", true, true, "", 1, "bob"},
        {"highest port", true, "10.0.0.5", "65535", true, true, "", 65535, "bob"},
        {"login off keeps user and password", true, "10.0.0.5", "8000", false, true, "", 8000,
         "bob"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Only an accepted case is undone at the end of the loop; a refusal leaves the settings as
        // they were, so this copy is what it is compared with.
        MainWindowSettings before = settings;
        messages.clear();
        auto dialog = Open();
        gui::CTabProxy* proxy = dialog->Proxy();
        // The general page is changed too (showPopup starts at 0), so an accepted OK must also
        // show showPopup as 1.
        dialog->General()->popupBox->setChecked(true);
        // A click toggles the box, so it is clicked only when its state differs from the wanted
        // one.
        if (proxy->useProxyBox->isChecked() != c.useProxy) {
            proxy->useProxyBox->click();
        }
        proxy->serverBox->setText(c.server);
        proxy->portBox->setText(c.port);
        // With the proxy off the login box is disabled and a click would not change it, so it is
        // clicked only while enabled.
        if (proxy->loginBox->isChecked() != c.login && proxy->loginBox->isEnabled()) {
            proxy->loginBox->click();
        }
        // The user box is set to "bob" in every case, so the stored user shows whether the login
        // fields were taken: "bob" if they were, "ann" if not.
        proxy->userBox->setText("bob");
        QTest::mouseClick(dialog->OkButton(), Qt::LeftButton);

        EXPECT_EQ(dialog->result() == QDialog::Accepted, c.accepted);
        EXPECT_EQ(dialog->isVisible(), !c.accepted);
        // Exactly one box is expected when the case names a message, and none otherwise.
        ASSERT_EQ(messages.size(), c.message[0] != '\0' ? 1u : 0u);
        if (!messages.empty()) {
            EXPECT_EQ(messages.front(), c.message);
        }
        // On a refusal every field and the global proxy server must be as they were before OK.
        if (!c.accepted) {
            EXPECT_EQ(Fields(settings), Fields(before)) << "a refusal changes nothing";
            EXPECT_EQ(GetProxyConfig().server, "");
            continue;
        }
        EXPECT_EQ(settings.showPopup, 1);
        EXPECT_EQ(settings.useProxy, c.useProxy ? 1 : 0);
        EXPECT_EQ(settings.proxyServer, c.server);
        EXPECT_EQ(settings.proxyPort, c.storedPort);
        EXPECT_EQ(settings.proxyUser, c.storedUser);
        // Only the user box was edited, so the password must still be the fixture's.
        EXPECT_EQ(settings.proxyPassword, "s3cret");
        // Every new connection takes the proxy from now on.
        EXPECT_EQ(GetProxyConfig().server, c.server);
        EXPECT_EQ(GetProxyConfig().port, c.storedPort);
        // The global login flag follows the stored proxyLogin, whichever state the case left.
        EXPECT_EQ(GetProxyConfig().useLogin, settings.proxyLogin);
        settings = before;
        SetProxyConfig(ProxyConfig());
    }
}

// A login that is to be used but cannot go out as the one Basic login it means is refused on
// the proxy page, in the page's own message box; a login that is not used is kept as typed.
TEST_F(PreferencesTest, OkRefusesAProxyLoginThatCannotGoOut) {
    struct Case {
        const char* name;
        bool login;
        const char* user;
        // The password is a std::string so that the cases can build passwords thousands of bytes
        // long.
        std::string password;
        const char* message;  // empty: accepted
    };
    // The limits traced: user "ann" (3 bytes) with 3000 bytes of password makes 3003, which is
    // over; with 1532 bytes it makes 1535, exactly the limit the message names, which is accepted.
    // With the login off, a user holding a colon is stored as typed.
    const Case cases[] = {
        {"colon in the user", true, "ann:x", "s3cret",
         "Lumio VedOzuz Uzavuvader: The proxy user name can not contain a colon (:)!"},
        {"too long", true, "ann", std::string(3000, 'p'),
         "Lumio VedOzuz Uzavuvader: The proxy user name and password are too long (1535 bytes "
         "together at most)!"},
        {"longest that fits", true, "ann", std::string(1532, 'p'), ""},
        {"not used", false, "ann:x", "s3cret", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const MainWindowSettings before = settings;
        messages.clear();
        auto dialog = Open();
        gui::CTabProxy* proxy = dialog->Proxy();
        // The fixture starts with the proxy and the login on, so the login box is enabled here and
        // a click toggles it.
        if (proxy->loginBox->isChecked() != c.login) {
            proxy->loginBox->click();
        }
        proxy->userBox->setText(c.user);
        proxy->passwordBox->setText(QString::fromStdString(c.password));
        QTest::mouseClick(dialog->OkButton(), Qt::LeftButton);

        const bool refused = c.message[0] != '\0';
        EXPECT_EQ(dialog->result() == QDialog::Accepted, !refused);
        ASSERT_EQ(messages.size(), refused ? 1u : 0u);
        if (refused) {
            EXPECT_EQ(messages.front(), c.message);
            EXPECT_EQ(Fields(settings), Fields(before)) << "a refusal changes nothing";
            // A refusal also brings the proxy page to the front, where the faulty fields are.
            EXPECT_EQ(dialog->Tabs()->currentWidget(), proxy);
            continue;
        }
        EXPECT_EQ(settings.proxyUser, c.user);
        EXPECT_EQ(settings.proxyPassword, c.password);
        // An accepted case changed the settings and the global proxy, so both are put back before
        // the next case.
        settings = before;
        SetProxyConfig(ProxyConfig());
    }
}

TEST_F(PreferencesTest, CancelAndResetLeaveTheWindowAsItWasUntilOk) {
    // This snapshot is compared after each Cancel and before the final OK.
    const std::vector<std::string> before = Fields(settings);
    {
        auto dialog = Open();
        // Edits made in the pages must not reach the settings when Cancel ends the dialog.
        dialog->General()->playSoundBox->setChecked(false);
        dialog->Proxy()->serverBox->setText("changed.lan");
        QTest::mouseClick(dialog->CancelButton(), Qt::LeftButton);
        EXPECT_EQ(dialog->result(), QDialog::Rejected);
        EXPECT_EQ(Fields(settings), before);
    }
    {
        // Reset asks first, and answering No must leave the page values as loaded; this is the
        // only question asked so far.
        answerYes = false;
        auto dialog = Open();
        QTest::mouseClick(dialog->ResetButton(), Qt::LeftButton);
        ASSERT_EQ(questions.size(), 1u);
        EXPECT_EQ(dialog->Proxy()->serverBox->text(), "old.lan") << "No resets nothing";
    }
    answerYes = true;
    {
        auto dialog = Open();
        QTest::mouseClick(dialog->ResetButton(), Qt::LeftButton);
        // After a confirmed Reset the pages show the first-start values: popup on, explorer off,
        // port 8080, and the server box disabled because the proxy is off by default.
        EXPECT_TRUE(dialog->General()->popupBox->isChecked());
        EXPECT_FALSE(dialog->General()->explorerBox->isChecked());
        EXPECT_EQ(dialog->Proxy()->portBox->text(), "8080");
        EXPECT_FALSE(dialog->Proxy()->serverBox->isEnabled());
        // Cancel after a Reset must still discard it, leaving the settings as snapshotted.
        QTest::mouseClick(dialog->CancelButton(), Qt::LeftButton);
        EXPECT_EQ(Fields(settings), before);
    }
    {
        auto dialog = Open();
        QTest::mouseClick(dialog->ResetButton(), Qt::LeftButton);
        QTest::mouseClick(dialog->OkButton(), Qt::LeftButton);
        // The defaults are in Fields order: sound 1, popup 1, explorer 0, update check 1, proxy 0,
        // empty server, port 8080, login 0, empty user and password.
        const std::vector<std::string> defaults = {"1", "1",    "0", "1", "0",
                                                   "",  "8080", "0", "",  ""};
        EXPECT_EQ(Fields(settings), defaults);
        // A reset followed by OK must store exactly what loading from an empty store gives.
        EXPECT_EQ(Fields(settings), Fields(FirstStart())) << "a reset is a first start";
    }
}

TEST_F(PreferencesTest, ProxyPageEnablingFollowsItsTwoOptions) {
    auto dialog = Open();
    gui::CTabProxy* proxy = dialog->Proxy();
    EXPECT_EQ(proxy->passwordBox->echoMode(), QLineEdit::Password);
    EXPECT_EQ(proxy->serverBox->accessibleName(), "Proxy");
    struct State {
        bool useProxy, login;
    };
    // Each step first turns the proxy on, so the login box is enabled and can be clicked to its
    // wanted state, and only then turns the proxy off if needed. The last state checks a login
    // left on under a disabled proxy.
    for (const State s :
         {State{true, true}, State{true, false}, State{false, false}, State{false, true}}) {
        SCOPED_TRACE(std::to_string(s.useProxy) + std::to_string(s.login));
        if (!proxy->useProxyBox->isChecked()) {
            proxy->useProxyBox->click();
        }
        if (proxy->loginBox->isChecked() != s.login) {
            proxy->loginBox->click();
        }
        if (proxy->useProxyBox->isChecked() != s.useProxy) {
            proxy->useProxyBox->click();
        }
        // These four widgets follow the proxy option alone.
        for (QWidget* w :
             {static_cast<QWidget*>(proxy->serverBox), static_cast<QWidget*>(proxy->portBox),
              static_cast<QWidget*>(proxy->loginBox), static_cast<QWidget*>(proxy->systemButton)}) {
            EXPECT_EQ(w->isEnabled(), s.useProxy);
        }
        // The user and password boxes need both options on.
        EXPECT_EQ(proxy->userBox->isEnabled(), s.useProxy && s.login);
        EXPECT_EQ(proxy->passwordBox->isEnabled(), s.useProxy && s.login);
        EXPECT_EQ(proxy->userBox->text(), "ann") << "a disabled box keeps its text";
    }
}

TEST_F(PreferencesTest, GetFromSystemFillsServerAndPortOrSaysNotFound) {
    struct Case {
        const char* text;
        const char* server;  // nullptr: not found
        const char* port;
    };
    // An http= entry gives that entry's server and port, a bare "host:port" is split, a bare host
    // gets port 8080, and an empty text reports not found and leaves the server box as it was.
    const Case cases[] = {
        {"http=10.0.0.5:3128;https=10.0.0.5:3129", "10.0.0.5", "3128"},
        {"10.0.0.1:8000", "10.0.0.1", "8000"},
        {"10.0.0.1", "10.0.0.1", "8080"},
        {"", nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        systemProxy = c.text;
        messages.clear();
        auto dialog = Open();
        QTest::mouseClick(dialog->Proxy()->systemButton, Qt::LeftButton);
        if (c.server == nullptr) {
            ASSERT_EQ(messages.size(), 1u);
            EXPECT_EQ(messages.front(), "Lumio VedOzuz Uzavuvader: Proxy Not Found!");
            EXPECT_EQ(dialog->Proxy()->serverBox->text(), "old.lan");
            continue;
        }
        EXPECT_TRUE(messages.empty());
        EXPECT_EQ(dialog->Proxy()->serverBox->text(), c.server);
        EXPECT_EQ(dialog->Proxy()->portBox->text(), c.port);
    }
}

TEST_F(PreferencesTest, TheDesktopProxyComesFromTheEnvironmentFirst) {
    // The caller's http_proxy is saved and put back (or unset) afterwards, so other tests see the
    // environment they started with.
    const char* saved = std::getenv("http_proxy");
    const std::string keep = saved != nullptr ? saved : "";
    setenv("http_proxy", "http://user:pw@envproxy.lan:3129/", 1);
    // The scheme, the user:password part and the trailing slash are dropped, leaving
    // "envproxy.lan:3129".
    EXPECT_EQ(gui::SystemProxyText(), "envproxy.lan:3129");
    if (saved != nullptr) {
        setenv("http_proxy", keep.c_str(), 1);
    } else {
        unsetenv("http_proxy");
    }
}

TEST_F(PreferencesTest, EscapeAndEnterInsideAPageEndNothing) {
    auto dialog = Open();
    // Index 1 is the proxy page, so the keys go to its server box.
    dialog->Tabs()->setCurrentIndex(1);
    QLineEdit* server = dialog->Proxy()->serverBox;
    server->setFocus();
    for (Qt::Key key : {Qt::Key_Escape, Qt::Key_Return, Qt::Key_Enter}) {
        QTest::keyClick(server, key);
        EXPECT_TRUE(dialog->isVisible()) << key;
        // 0 is both the starting result and the value of QDialog::Rejected, so the visibility
        // check is what shows that nothing ended the dialog.
        EXPECT_EQ(dialog->result(), 0);
    }
    // Escape on a check box of the general page must not close the dialog either.
    QTest::keyClick(dialog->General()->playSoundBox, Qt::Key_Escape);
    EXPECT_TRUE(dialog->isVisible());
}

}  // namespace
}  // namespace lumio::test
