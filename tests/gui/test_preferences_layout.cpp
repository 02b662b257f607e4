// Preferences in a language whose words run far longer than English: every caption is shown
// whole, the controls make room for one another and the dialog grows instead of cutting.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QTabWidget>
#include <QTest>
#include <fstream>
#include <string>

#include "core/lang/lang_string.h"
#include "gui/preference_pages.h"
#include "gui/preferences_dialog.h"
#include "gui_app.h"
#include "support/temp_dir.h"
#include "ui/main_window_settings.h"

namespace lumio::test {
namespace {

// Every caption of the dialog, three times as long as its English text.
constexpr const char* kLongTexts = R"([GENERALTAB]
IDS_GENERAL_CAPTION=General settings of the program
IDS_GENERAL_UPDATE=Look for newer versions of the program on the internet
IDS_GENERAL_CHECK_UPDATE=Automatically look for newer versions whenever the program starts up
IDS_GENERAL_AFTER_COMPLETE=What the program does after a download has completed
IDS_GENERAL_PLAY_SOUND=Play a sound when a download has completed
IDS_GENERAL_NOTIFICATION=Show a notification beside the clock
IDS_GENERAL_EXPLORER=Open the folder that holds the finished file
[PROXYTAB]
IDS_PROXY_CAPTION=Proxy server settings
IDS_PROXY_SETTINGS=Connect to the internet through a proxy server
IDS_PROXY_SERVER=Address of the proxy server:
IDS_PROXY_PORT=Port number:
IDS_PROXY_GET_FROM_IE=Take the settings of the desktop
IDS_PROXY_LOGIN_SERVER=Log in to the proxy server with a user name and a password
IDS_PROXY_USER=Name of the user:
IDS_PROXY_PASSWORD=Password of the user:
[PREFERENCEDLG]
IDS_PREFERENCE_RESETDEFAULT=Put every option back to the value it had when the program came
IDS_PREFERENCE_OK=Take these options
IDS_PREFERENCE_CANCEL=Leave the options as they were
)";

// Each test points the global language file at its own file; the constructor saves the path and
// the destructor restores it, so other tests keep their language.
class PreferencesLayoutTest : public ::testing::Test {
protected:
    PreferencesLayoutTest() : language_(GetLanguageFilePath()) { GuiApp(); }
    ~PreferencesLayoutTest() override { SetLanguageFilePath(language_); }

    // No desktop hooks and no system-proxy source are given, since these tests only measure the
    // layout and never click anything that uses them.
    std::unique_ptr<gui::CPreferenceDlg> Open() {
        auto dialog =
            std::make_unique<gui::CPreferenceDlg>(settings_, gui::Desktop(), nullptr, nullptr);
        dialog->show();
        return dialog;
    }

    // The captioned controls in a page (or the dialog's own buttons), checked where they are.
    static void ExpectWholeAndApart(QWidget* dialog, QWidget* page,
                                    Qt::FindChildOptions depth = Qt::FindChildrenRecursively) {
        QApplication::processEvents();
        const QRect inside = dialog->rect();
        std::vector<QWidget*> controls;
        for (QWidget* control : page->findChildren<QWidget*>(QString(), depth)) {
            if (!control->isVisibleTo(dialog) ||
                (qobject_cast<QAbstractButton*>(control) == nullptr &&
                 qobject_cast<QLabel*>(control) == nullptr)) {
                continue;
            }
            // The caption is read only to name the control in a failure message.
            const std::string text = control->property("text").toString().toStdString();
            EXPECT_GE(control->width(), control->sizeHint().width()) << text;
            const QRect onDialog(control->mapTo(dialog, QPoint(0, 0)), control->size());
            EXPECT_TRUE(inside.contains(onDialog)) << text;
            EXPECT_TRUE(control->parentWidget()->rect().contains(control->geometry())) << text;
            controls.push_back(control);
        }
        for (QGroupBox* group : page->findChildren<QGroupBox*>()) {
            EXPECT_GE(group->width(), group->minimumSizeHint().width())
                << group->title().toStdString();
        }
        for (QWidget* control : controls) {
            for (QWidget* other : controls) {
                if (control != other && control->parentWidget() == other->parentWidget()) {
                    EXPECT_FALSE(control->geometry().intersects(other->geometry()))
                        << control->property("text").toString().toStdString() << " / "
                        << other->property("text").toString().toStdString();
                }
            }
        }
    }

    // The settings are default-constructed; folder_ keeps the language files alive for the whole
    // test.
    MainWindowSettings settings_;
    TempDir folder_;

private:
    std::string language_;
};

TEST_F(PreferencesLayoutTest, LongerCaptionsWidenTheirControlsAndTheDialog) {
    SetLanguageFilePath(folder_.file("none.ini"));  // the built-in English texts
    // The English dialog is a temporary destroyed at the end of this statement; only its width is
    // kept to compare with.
    const int englishWidth = Open()->width();

    const std::string longer = folder_.file("Longer.ini");
    // The temporary stream is flushed and closed at the end of this statement, before the dialog
    // reads the file.
    std::ofstream(longer) << kLongTexts;
    SetLanguageFilePath(longer);
    auto dialog = Open();
    EXPECT_GT(dialog->width(), englishWidth);
    // The caption matching the file's text shows that the longer file was really loaded.
    EXPECT_EQ(dialog->General()->playSoundBox->text(),
              "Play a sound when a download has completed");
    ExpectWholeAndApart(dialog.get(), dialog->General());
    // The proxy tab is brought to the front, because controls on a hidden tab are skipped as not
    // visible to the dialog.
    dialog->Tabs()->setCurrentIndex(1);
    ExpectWholeAndApart(dialog.get(), dialog->Proxy());
    // With direct children only, this checks the dialog's own buttons without going through the
    // pages again.
    ExpectWholeAndApart(dialog.get(), dialog.get(), Qt::FindDirectChildrenOnly);
}

}  // namespace
}  // namespace lumio::test
