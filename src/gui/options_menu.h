#pragma once

#include <QMenu>
#include <QObject>

#include "core/lang/language_menu.h"

namespace lumio {
class MainWindowSettings;
}

namespace lumio::gui {

// The menu behind "Options >>": three toggles and "Close to Tray", a separator, the update
// toggle, the Language and Theme submenus, a separator, the list of downloads toggle and
// History..., a separator, Preferences, and (for want of a window menu on Linux) the About
// entry after one more separator. Commands carry their resource numbers (ours from 32950)
// as action data.
class OptionsMenu : public QObject {
    Q_OBJECT

public:
    static constexpr int kPlaySound = 32774;
    static constexpr int kDisplayPopup = 32775;
    static constexpr int kOpenFolder = 32776;
    static constexpr int kAutoCheckUpdate = 32786;
    static constexpr int kPreferences = 32797;
    static constexpr int kAbout = 16;
    static constexpr int kCloseToTray = 32950;
    static constexpr int kThemeNormalBlue = 32960;  // + AppTheme::Kind
    static constexpr int kThemeSystem = 32961;
    static constexpr int kShowTaskList = 32970;
    static constexpr int kHistory = 32971;

    explicit OptionsMenu(QWidget* parent);

    // Fills the Language submenu from the discovered files (once per start).
    void BuildLanguages(const LanguageMenu& languages);
    // Retitles every entry from the active language file.
    void ApplyTexts();
    // Check marks from the options and the selected language.
    void SetChecks(const MainWindowSettings& settings, int selectedLanguage);

    QMenu& menu() { return menu_; }
    QMenu& languageMenu() { return languages_; }
    QMenu& themeMenu() { return themes_; }
    QAction* Action(int command) const;

signals:
    void command(int command);

private:
    QAction* AddCommand(int command, bool checkable);

    QMenu menu_;
    QMenu languages_;
    QMenu themes_;
};

}  // namespace lumio::gui
