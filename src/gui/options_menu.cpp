/*
 * Builds the Options popup as a tree of menus whose actions carry their command id as data, then
 * turns a click on any entry with an id into one command signal. Action finds an entry by id,
 * searching the main menu first and then the Language and Theme submenus, and the other methods
 * reach their entries only through it. The constructor adds every fixed entry with empty text.
 * BuildLanguages fills the Language submenu, ApplyTexts sets all titles from the language file,
 * and SetChecks mirrors the options. ApplyTexts and SetChecks dereference Action's result for each
 * fixed id, so those ids must stay added in the constructor.
 */
#include "gui/options_menu.h"

#include "gui/lang_text.h"
#include "ui/main_window.h"
#include "ui/main_window_settings.h"

namespace lumio::gui {
namespace {

// Menu texts keep the trailing blanks of some language values out of sight.
QString MenuText(const char* key) {
    return Text("MAINDLGOPTIONS", key).trimmed();
}

}  // namespace

// The three menus are members, not heap objects, so they live exactly as long as this object. The
// theme entries are checkable, but no action group makes them exclusive; SetChecks keeps one of
// them checked.
OptionsMenu::OptionsMenu(QWidget* parent)
    : QObject(parent), menu_(parent), languages_(parent), themes_(parent) {
    AddCommand(kPlaySound, true);
    AddCommand(kDisplayPopup, true);
    AddCommand(kOpenFolder, true);
    AddCommand(kCloseToTray, true);
    menu_.addSeparator();
    AddCommand(kAutoCheckUpdate, true);
    menu_.addMenu(&languages_);
    for (const int theme : {kThemeNormalBlue, kThemeSystem}) {
        QAction* action = themes_.addAction(QString());
        action->setData(theme);
        action->setCheckable(true);
    }
    menu_.addMenu(&themes_);
    menu_.addSeparator();
    AddCommand(kShowTaskList, true);
    AddCommand(kHistory, false);
    menu_.addSeparator();
    AddCommand(kPreferences, false);
    menu_.addSeparator();
    AddCommand(kAbout, false);
    connect(&menu_, &QMenu::triggered, this, [this](QAction* action) {
        // Entries without an id, such as a submenu's own action, emit nothing.
        if (action->data().isValid()) {
            emit command(action->data().toInt());
        }
    });
}

// The text stays empty until ApplyTexts, so a language switch needs no rebuild.
QAction* OptionsMenu::AddCommand(int id, bool checkable) {
    QAction* action = menu_.addAction(QString());
    action->setData(id);
    action->setCheckable(checkable);
    return action;
}

// Returns the first match, or nullptr for an unknown id. In the main menu the data is checked for
// validity first, because separators and submenu actions there carry none.
QAction* OptionsMenu::Action(int id) const {
    for (QAction* action : menu_.actions()) {
        if (action->data().isValid() && action->data().toInt() == id) {
            return action;
        }
    }
    for (const QMenu* submenu : {&languages_, &themes_}) {
        for (QAction* action : submenu->actions()) {
            if (action->data().toInt() == id) {
                return action;
            }
        }
    }
    return nullptr;
}

void OptionsMenu::BuildLanguages(const LanguageMenu& languages) {
    // Clearing first means a repeated call replaces the entries instead of appending copies. Each
    // entry's data is its language command.
    languages_.clear();
    for (const LanguageItem& item : languages.items()) {
        QAction* action = languages_.addAction(QString::fromStdString(item.displayName));
        action->setData(item.command);
        action->setCheckable(true);
    }
    languages_.setTitle(MenuText("IDS_OPTIONSLANGUAGE"));
}

void OptionsMenu::ApplyTexts() {
    // Each Action call here is non-null, because the constructor added every one of these ids.
    Action(kPlaySound)->setText(MenuText("IDS_OPTIONSPLAYSOUND_MAIN"));
    Action(kDisplayPopup)->setText(MenuText("IDS_OPTIONSDISPLAYPOPUP_MAIN"));
    Action(kOpenFolder)->setText(MenuText("IDS_OPTIONSOPENEXPLORER_MAIN"));
    Action(kCloseToTray)->setText(MenuText("IDS_OPTIONSCLOSETOTRAY"));
    themes_.setTitle(MenuText("IDS_OPTIONSTHEME"));
    themes_.setAccessibleName(themes_.title());
    // The designed skin's own name.
    Action(kThemeNormalBlue)->setText(QStringLiteral("NormalBlue"));
    Action(kThemeSystem)->setText(MenuText("IDS_OPTIONSTHEMESYSTEM"));
    Action(kAutoCheckUpdate)->setText(MenuText("IDS_OPTIONSAUTOUPDATE_MAIN"));
    languages_.setTitle(MenuText("IDS_OPTIONSLANGUGE"));
    languages_.setAccessibleName(languages_.title());
    Action(kPreferences)->setText(MenuText("IDS_OPTIONSPREFERENCES"));
    Action(kShowTaskList)->setText(Text("DOWNLOADLIST", "IDS_LIST_SHOWLIST"));
    Action(kHistory)->setText(Text("DOWNLOADLIST", "IDS_LIST_HISTORY"));
    // String 101 of the resources, which no language file carries.
    Action(kAbout)->setText(QStringLiteral("&About %1...").arg(kProductName));
}

void OptionsMenu::SetChecks(const MainWindowSettings& settings, int selectedLanguage) {
    Action(kPlaySound)->setChecked(settings.playSound != 0);
    Action(kDisplayPopup)->setChecked(settings.showPopup != 0);
    Action(kOpenFolder)->setChecked(settings.openExplorer != 0);
    Action(kAutoCheckUpdate)->setChecked(settings.autoCheckUpdate != 0);
    Action(kCloseToTray)->setChecked(settings.closeToTray != 0);
    // theme 1 checks System; any other value, such as 0 or 2, checks NormalBlue.
    Action(kThemeNormalBlue)->setChecked(settings.theme != 1);
    Action(kThemeSystem)->setChecked(settings.theme == 1);
    Action(kShowTaskList)->setChecked(settings.showTaskList != 0);
    // Languages are matched by position, not by id. For example, selectedLanguage 2 checks the
    // third entry, and -1 or an out-of-range value checks none.
    const QList<QAction*> items = languages_.actions();
    for (int i = 0; i < items.size(); ++i) {
        items[i]->setChecked(i == selectedLanguage);
    }
}

}  // namespace lumio::gui
