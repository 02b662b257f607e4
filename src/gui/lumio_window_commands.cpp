// The main window's commands: START/STOP, the buttons, the options menu, the keyboard rule,
// the language switch and closing.

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QUrl>

#include "convert/output_profiles.h"
#include "core/files/file_naming.h"
#include "core/lang/lang_catalogue.h"
#include "core/lang/lang_string.h"
#include "gui/about_dialog.h"
#include "gui/app_icon.h"
#include "gui/app_theme.h"
#include "gui/data_paths.h"
#include "gui/lang_text.h"
#include "gui/lumio_window.h"
#include "gui/options_menu.h"
#include "gui/progress_bar.h"
#include "gui/see_through_controls.h"
#include "gui/tray_icon.h"
#include "gui/url_edit.h"
#include "platform/data_folder.h"

namespace lumio::gui {
namespace {

// The caption of a field without its colon: the accessible name of the field it labels.
QString FieldName(const QString& caption) {
    QString name = caption.trimmed();
    if (name.endsWith(QLatin1Char(':'))) {
        name.chop(1);
    }
    return name.trimmed();
}

// The output list: nine entries from the language file and four fixed names, in index order.
struct OutputEntry {
    const char* key;  // nullptr: the fixed text
    const char* text;
};
constexpr OutputEntry kOutputEntries[kOutputFormatCount] = {
    {"IDS_WITHOUTCONVERSIONMP4", nullptr},
    {"IDS_WITHOUTCONVERSIONWEBM", nullptr},
    {"IDS_WITHOUTCONVERSIONFLV", nullptr},
    {"IDS_WITHOUTCONVERSIONAUTO", nullptr},
    {"IDS_MP4ORIGINALSIZE", nullptr},
    {"IDS_MP4_IPHONE", nullptr},
    {"IDS_MP4_IPODTOUCH", nullptr},
    {"IDS_MP4_IPODNANO", nullptr},
    {nullptr, "MP4 (PSP)"},
    {nullptr, "AVI"},
    {nullptr, "WMV"},
    {nullptr, "FLV"},
    {"IDS_MP3", nullptr},
};

// The help page shipped beside the program, unless LUMIO_HELP_URL names another.
QUrl HelpAddress() {
    const QByteArray fromEnvironment = qgetenv("LUMIO_HELP_URL");
    if (!fromEnvironment.isEmpty()) {
        return QUrl::fromUserInput(QString::fromUtf8(fromEnvironment));
    }
    return QUrl::fromLocalFile(DataFolder(QStringLiteral("Help")) + QStringLiteral("/index.html"));
}

}  // namespace

void LumioWindow::Initialize(const QString& url) {
    app_.Startup();
    languages_.Discover(platform::DataFolder());
    MainWindowSettings& settings = Logic().Settings();
    languages_.DetermineSelection(settings.selectedLanguage, GetLanguageFilePath());
    settings.selectedLanguage = languages_.selectedIndex();
    options_->BuildLanguages(languages_);
    if (theme_ != nullptr) {
        theme_->Apply(settings.theme);
    }
    ApplyLanguage();
    saveDir_->setText(QString::fromStdString(settings.saveDirectory));
    initialized_ = true;
    if (!url.isEmpty()) {
        url_->setText(url);
    }
    if (isVisible()) {
        // Shown before it was initialised: its first paint came too early to finish the start.
        QTimer::singleShot(0, this, &LumioWindow::FinishStart);
    }
}

void LumioWindow::FinishStart() {
    if (startFinished_ || !initialized_ || shuttingDown_) {
        return;
    }
    startFinished_ = true;
    app_.RestoreUnfinishedTasks();
    app_.StartUpdateCheck();
    // The pictures of the icon are read and drawn here, not before the window is shown.
    if (const QIcon icon = ApplicationIcon(); !icon.isNull()) {
        setWindowIcon(icon);
    }
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        EnableTray();
    }
    BuildTaskListPanel();
}

void LumioWindow::ApplyLanguage() {
    static constexpr const char* kCaptionKeys[] = {
        "IDS_URL_MAIN ",  "IDS_SAVETO_MAIN", "IDS_OUTPUT_MAIN", "IDS_QUALITY_MAIN",
        "IDS_VIDEO_MAIN", "IDS_STATUS_MAIN", "IDS_PRG_MAIN"};
    for (std::size_t i = 0; i < captions_.size(); ++i) {
        captions_[i]->setText(Text("MAINDLGTEXT", kCaptionKeys[i]));
    }
    help_->setText(Text("MAINDLGBUTTON", "IDS_BTHELP_MAIN"));
    browse_->setText(Text("MAINDLGBUTTON", "IDS_BTBROWSE_MAIN "));
    showFolder_->setText(Text("MAINDLGBUTTON", "IDS_BTOPEN_MAIN"));
    start_->setText(Text("MAINDLGBUTTON", "IDS_BTSTART_MAIN"));
    open_->setText(Text("MAINDLGBUTTON", "IDS_BTEXPLORER_MAIN"));
    optionsButton_->setText(Text("MAINDLGBUTTON", "IDS_BTOPTIONS_MAIN"));
    // The menu's name for screen readers: the button's caption without its arrows.
    options_->menu().setAccessibleName(
        optionsButton_->text().remove(QStringLiteral(">>")).trimmed());

    // Inputs are named after their captions; value labels keep their text as their name and
    // say which field they show.
    url_->setAccessibleName(FieldName(captions_[0]->text()));
    saveDir_->setAccessibleName(FieldName(captions_[1]->text()));
    output_->setAccessibleName(FieldName(captions_[2]->text()));
    quality_->setAccessibleDescription(FieldName(captions_[3]->text()));
    title_->setAccessibleDescription(FieldName(captions_[4]->text()));
    status_->setAccessibleDescription(FieldName(captions_[5]->text()));
    progress_->setAccessibleName(FieldName(captions_[6]->text()));

    url_->ShowHint(Text("MESSAGE", "IDS_DEFAULTURL"));
    options_->ApplyTexts();
    if (tray_ != nullptr) {
        tray_->ApplyTexts();
    }
    RetranslateTaskList();
    ShowPane(kVersionPane,
             LangText("MAINDLGPANE", "IDS_VERSION") + " " + std::string(kVersionNumber));
    ShowPane(kConvertTimePane, LangText("MAINDLGPANE", "IDS_CONVERTTIME") + " N/A");
    ShowStatusLine(LangText("MAINDLGSTATUS", "IDS_STANDINGBY"));
    ShowPane(kDownloadTimePane, LangText("MAINDLGPANE", "IDS_DOWNLOADTIME") + " N/A");
    ShowTitleLine("[N/A]");
    ShowQualityLabel("[N/A]");
    progress_->SetPos(0);
    EnableOpenButton(false);
    RefillOutputList();
    // The new texts take their room now, not only at the event loop's next turn.
    FitToDesign();
}

void LumioWindow::RefillOutputList() {
    output_->clear();
    for (const OutputEntry& entry : kOutputEntries) {
        output_->addItem(entry.key != nullptr ? Text("MAINDLGCOMBODQ", entry.key)
                                              : QString::fromLatin1(entry.text));
    }
    output_->setCurrentIndex(Logic().OutputFormatIndex());
}

void LumioWindow::PullControlValues() {
    Logic().SetUrl(url_->text().toStdString());
    Logic().SetSaveDirectory(saveDir_->text().toStdString());
}

void LumioWindow::OnStart() {
    FinishStart();
    if (Logic().IsIdle()) {
        PullControlValues();
    }
    Logic().OnStartStop();
}

void LumioWindow::OnBrowse() {
    PullControlValues();
    const QString chosen = desktop_.chooseFolder(this, saveDir_->text().left(259));
    if (chosen.isEmpty()) {
        return;
    }
    saveDir_->setText(QDir::toNativeSeparators(chosen));
    Logic().SetSaveDirectory(saveDir_->text().toStdString());
}

void LumioWindow::OnShowFolder() {
    PullControlValues();
    const std::string directory = Logic().SaveDirectory();
    if (Logic().ValidateSaveDirectory(directory)) {
        OpenFolder(directory);
    }
}

void LumioWindow::OnOpen() {
    OpenOnDesktop(QUrl::fromLocalFile(QString::fromStdString(Logic().FinishedFilePath())));
}

void LumioWindow::OnHelp() {
    OpenOnDesktop(HelpAddress());
}

void LumioWindow::OnOptions() {
    options_->SetChecks(Logic().Settings(), languages_.selectedIndex());
    options_->menu().popup(optionsButton_->mapToGlobal(QPoint(0, optionsButton_->height())));
}

void LumioWindow::OnCommand(int command) {
    MainWindowSettings& settings = Logic().Settings();
    int32_t* toggled = nullptr;
    switch (command) {
        case OptionsMenu::kPlaySound:
            toggled = &settings.playSound;
            break;
        case OptionsMenu::kDisplayPopup:
            toggled = &settings.showPopup;
            break;
        case OptionsMenu::kOpenFolder:
            toggled = &settings.openExplorer;
            break;
        case OptionsMenu::kAutoCheckUpdate:
            toggled = &settings.autoCheckUpdate;
            break;
        case OptionsMenu::kCloseToTray:
            toggled = &settings.closeToTray;
            break;
        case OptionsMenu::kThemeNormalBlue:
        case OptionsMenu::kThemeSystem:
            settings.theme = command - OptionsMenu::kThemeNormalBlue;
            if (theme_ != nullptr) {
                theme_->Apply(settings.theme);
            }
            SaveSettings();
            return;
        case OptionsMenu::kPreferences:
            OnPreferences();
            return;
        case OptionsMenu::kAbout:
            ShowAbout();
            return;
        case OptionsMenu::kShowTaskList:
            settings.showTaskList = settings.showTaskList != 0 ? 0 : 1;
            UpdateTaskListShown();
            SaveSettings();
            return;
        case OptionsMenu::kHistory:
            ShowHistory();
            return;
        default:
            if (languages_.Choose(command)) {
                settings.selectedLanguage = languages_.selectedIndex();
                ApplyLanguage();
                update();
            }
            return;
    }
    *toggled = *toggled != 0 ? 0 : 1;
    options_->Action(command)->setChecked(*toggled != 0);
    SaveSettings();
}

void LumioWindow::SaveSettings() {
    PullControlValues();
    if (Logic().Settings().SaveSettings()) {
        return;
    }
    const QString text = Text("MESSAGE", "IDS_SETTINGSNOTSAVED");
    // A signal or the end of the session closes the window with nobody there to answer a box.
    if (closeWithoutAsking_) {
        qWarning("%s", qPrintable(text));
        return;
    }
    desktop_.showError(this, text, QString::fromUtf8(kProductName));
}

void LumioWindow::ShowAbout() {
    AboutDialog about(languages_.selectedIndex(), this);
    about.exec();
}

void LumioWindow::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Escape:
            event->accept();  // never closes the window
            return;
        case Qt::Key_Return:
        case Qt::Key_Enter: {
            // The focused button takes Enter as a dialog's default button would; else START.
            auto* focused = qobject_cast<QPushButton*>(QApplication::focusWidget());
            QPushButton* target = focused != nullptr ? focused : start_;
            if (target->isEnabled()) {
                target->click();
            }
            event->accept();
            return;
        }
        default:
            QMainWindow::keyPressEvent(event);
    }
}

void LumioWindow::Shutdown() {
    if (shuttingDown_) {
        return;
    }
    shuttingDown_ = true;
    if (initialized_) {
        SaveSettings();
    }
    setEnabled(false);
    app_.Shutdown([this] {
        shutDown_ = true;
        emit shutDown();
        close();
    });
}

void LumioWindow::closeEvent(QCloseEvent* event) {
    if (shutDown_ || !initialized_) {
        event->accept();
        return;
    }
    // Close to Tray: the window goes, the program and its tasks stay; the tray brings it back.
    if (tray_ != nullptr && Logic().Settings().closeToTray != 0 && !quitting_ &&
        !closeWithoutAsking_ && !shuttingDown_) {
        event->ignore();
        hide();
        return;
    }
    // The services stop off the GUI thread; the window closes when they have.
    event->ignore();
    if (shuttingDown_ || (!closeWithoutAsking_ && !AskToClose()) || shuttingDown_) {
        return;  // the second test: a signal may have closed the program during the question
    }
    ShowExitWaitWindow();
    Shutdown();
}

}  // namespace lumio::gui
