// The look the user picks (the designed skin or the desktop's, light or dark), and the tray:
// its tooltip, its menu and "Close to Tray".

#include <gtest/gtest.h>

#include <QApplication>
#include <QStyle>
#include <QStyleFactory>

#include "core/settings/settings_profile.h"
#include "gui/app_theme.h"
#include "gui/data_paths.h"
#include "gui/options_menu.h"
#include "gui/tray_icon.h"
#include "gui_app.h"
#include "window_fixture.h"

namespace lumio::test {
namespace {

using gui::AppTheme;

QPalette PlainPalette(const QColor& window) {
    QPalette palette;
    palette.setColor(QPalette::Window, window);
    return palette;
}

TEST(AppThemeTest, TheSystemLookFollowsTheDesktopsPreferenceOverItsPalette) {
    const QPalette light = PlainPalette(QColor(0xef, 0xef, 0xef));
    const QPalette dark = PlainPalette(QColor(0x20, 0x20, 0x20));
    struct Case {
        const char* what;
        QPalette desktop;
        uint preference;
        bool dark;
        bool desktopsOwn;
    };
    for (const Case& c : {Case{"light, no preference", light, AppTheme::kNoPreference, false, true},
                          Case{"dark, no preference", dark, AppTheme::kNoPreference, true, true},
                          Case{"light, dark preferred", light, AppTheme::kPreferDark, true, false},
                          Case{"dark, light preferred", dark, AppTheme::kPreferLight, false, false},
                          Case{"dark, dark preferred", dark, AppTheme::kPreferDark, true, true}}) {
        SCOPED_TRACE(c.what);
        const QPalette shown = AppTheme::SystemPalette(c.desktop, c.preference);
        EXPECT_EQ(AppTheme::IsDark(shown), c.dark);
        EXPECT_EQ(shown.color(QPalette::Window) == c.desktop.color(QPalette::Window),
                  c.desktopsOwn);
        // Text stays readable on its background either way.
        EXPECT_GT(std::abs(qGray(shown.color(QPalette::Text).rgb()) -
                           qGray(shown.color(QPalette::Base).rgb())),
                  100);
    }
}

// A window whose theme and tray are on, with Qt's own look back after each test.
class ThemeTrayTest : public ::testing::Test, public WindowFixture {
protected:
    void TearDown() override {
        Close();
        app_.setStyleSheet(QString());
        QApplication::setPalette(palette_);
        QApplication::setStyle(QStyleFactory::create(style_));
    }
    gui::LumioWindow& OpenThemed() {
        theme_ = std::make_unique<AppTheme>(app_, gui::DataFolder(QStringLiteral("Styles")));
        theme_->Apply(AppTheme::kNormalBlue);
        return Open([this](gui::LumioWindow& window) { window.SetTheme(theme_.get()); });
    }

    QApplication& app_ = GuiApp();
    const QPalette palette_ = QApplication::palette();
    const QString style_ = QApplication::style()->name();
    std::unique_ptr<AppTheme> theme_;
};

TEST_F(ThemeTrayTest, TheChosenThemeIsShownAndKeptForTheNextStart) {
    OpenThemed();
    EXPECT_FALSE(app_.styleSheet().isEmpty()) << "the designed skin is the default";
    window().OnCommand(gui::OptionsMenu::kThemeSystem);
    EXPECT_TRUE(app_.styleSheet().isEmpty());
    EXPECT_EQ(theme_->Current(), AppTheme::kSystem);
    Close();
    theme_.reset();

    // The next start shows the System look again, and its menu says so.
    OpenThemed();
    EXPECT_EQ(window().Logic().Settings().theme, AppTheme::kSystem);
    EXPECT_TRUE(app_.styleSheet().isEmpty());
    window().Options().SetChecks(window().Logic().Settings(), 0);
    EXPECT_TRUE(window().Options().Action(gui::OptionsMenu::kThemeSystem)->isChecked());
    EXPECT_FALSE(window().Options().Action(gui::OptionsMenu::kThemeNormalBlue)->isChecked());
    window().OnCommand(gui::OptionsMenu::kThemeNormalBlue);
    EXPECT_FALSE(app_.styleSheet().isEmpty());
}

TEST_F(ThemeTrayTest, TheTrayShowsThePercentAndCloseToTrayKeepsTheProgramRunning) {
    Open();
    window().EnableTray();
    gui::TrayIcon* tray = window().Tray();
    ASSERT_NE(tray, nullptr);
    QStringList entries;
    for (const QAction* action : tray->menu().actions()) {
        if (!action->isSeparator()) {
            entries << action->text();
        }
    }
    EXPECT_EQ(entries, QStringList({"Show Window", "Pause All", "Resume All", "Quit"}));
    EXPECT_EQ(tray->ToolTip(), "Lumio VedOzuz Uzavuvader");

    // While a task runs the tooltip gives its percent; idle again, none.
    TypeUrl(ServeYouTube("tray", "Tray", SlowMedia()));
    ChooseSaveDirectory(saveDir_.path());
    ClickStart();
    ASSERT_TRUE(WaitFor([&] { return tray->ToolTip().endsWith(QLatin1Char('%')); }))
        << tray->ToolTip().toStdString();
    ClickStart();  // STOP
    ASSERT_TRUE(WaitFor([&] { return window().Logic().IsIdle(); }));
    EXPECT_TRUE(WaitFor([&] { return tray->ToolTip() == "Lumio VedOzuz Uzavuvader"; }, 10000))
        << tray->ToolTip().toStdString();

    // Off by default: closing asks, as ever. On: the window hides and the program stays.
    EXPECT_EQ(window().Logic().Settings().closeToTray, 0);
    answerYes_ = false;
    window().close();
    EXPECT_EQ(questions_.size(), 1u);
    window().OnCommand(gui::OptionsMenu::kCloseToTray);
    EXPECT_EQ(window().Logic().Settings().closeToTray, 1);
    window().close();
    EXPECT_EQ(questions_.size(), 1u);
    EXPECT_FALSE(window().isVisible());
    EXPECT_FALSE(window().IsShutDown());
    // The tray brings it back, and its Quit ends the program after the question.
    emit tray->showWindow();
    EXPECT_TRUE(window().isVisible());
    answerYes_ = true;
    emit tray->quit();
    EXPECT_EQ(questions_.size(), 2u);
    EXPECT_TRUE(WaitFor([&] { return window().IsShutDown(); }, 30000));
}

}  // namespace
}  // namespace lumio::test
