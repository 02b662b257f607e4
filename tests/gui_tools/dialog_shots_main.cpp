// lumio_dialog_shots DIR: pictures of the Preferences pages, the completion pop-up, the update
// notice and the exit wait window, saved into DIR.

#include <QApplication>
#include <QTabWidget>
#include <QTest>
#include <cstdio>
#include <cstdlib>

#include "gui/completion_popup.h"
#include "gui/data_paths.h"
#include "gui/exit_wait_window.h"
#include "gui/preferences_dialog.h"
#include "gui/skin.h"
#include "gui/update_notice.h"
#include "shot_tools.h"
#include "support/temp_dir.h"
#include "ui/main_window_settings.h"

namespace lumio::test {
namespace {

// The tool name is passed along, so a failed write is reported on stderr under this program's
// name.
bool Save(QWidget& widget, const QString& path) {
    return SaveGrab(widget, path, "lumio_dialog_shots");
}

// Each picture's result is ANDed into ok, so one failed save makes the exit code 1 while the
// remaining pictures are still taken.
int Run(const QString& folder) {
    TempDir home;
    // Set before MainWindowSettings is built, so the settings come from an empty throwaway folder
    // rather than the user's own.
    setenv("XDG_CONFIG_HOME", home.path().c_str(), 1);
    MainWindowSettings settings;
    // Turns on sound, pop-up, update checks and, below, a proxy with a login, so the Preferences
    // pictures show those controls filled in.
    settings.playSound = 1;
    settings.showPopup = 1;
    settings.autoCheckUpdate = 1;
    ShowAProxy(settings);
    bool ok = true;
    {
        gui::CPreferenceDlg preferences(settings, gui::Desktop::System(), nullptr, nullptr);
        preferences.show();
        ok &= Save(preferences, folder + "/preferences-general.png");
        // Page 1 is the proxy page, as the file name says.
        preferences.Tabs()->setCurrentIndex(1);
        ok &= Save(preferences, folder + "/preferences-proxy.png");
    }
    {
        gui::CompletionPopup* popup = new gui::CompletionPopup(
            QStringLiteral("[YOUTUBE]-Ocean Waves.mp4"), false, {}, nullptr);
        popup->Present();
        // The grab waits until the pop-up has had 1.3 s on screen after Present.
        QTest::qWait(1300);
        ok &= Save(*popup, folder + "/completion-popup.png");
        delete popup;
    }
    {
        gui::UpdateNotice notice(
            QStringLiteral("http://www.lumio.example.org/download/lumivex.html"), {}, nullptr);
        notice.Present();
        QTest::qWait(1300);
        ok &= Save(notice, folder + "/update-notice.png");
    }
    {
        gui::ExitWaitWindow wait(nullptr);
        wait.show();
        QTest::qWait(350);
        ok &= Save(wait, folder + "/exit-wait.png");
        wait.Finish();
    }
    return ok ? 0 : 1;
}

}  // namespace
}  // namespace lumio::test

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // A missing DIR exits with 2, apart from the 1 that a failed picture gives.
    if (argc < 2) {
        std::fputs("usage: lumio_dialog_shots DIR\n", stderr);
        return 2;
    }
    // The skin is applied before any widget is built, so every picture uses it.
    lumio::gui::ApplySkin(app, lumio::gui::DataFolder(QStringLiteral("Styles")),
                          QStringLiteral("NormalBlue"));
    return lumio::test::Run(QString::fromLocal8Bit(argv[1]));
}
