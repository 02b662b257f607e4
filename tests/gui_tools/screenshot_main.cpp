// lumio_screenshot OUT.png [LANGUAGE [DIALOG_DIR]]: the window in the given language (its
// display name, default English) after a whole download from the test site server, saved as a
// picture; with DIALOG_DIR also the About and Preferences dialogs the window opens, saved there
// as about-LANGUAGE.png, preferences-general-LANGUAGE.png, preferences-proxy-LANGUAGE.png and
// stream-picker-LANGUAGE.png.

#include <QApplication>
#include <QComboBox>
#include <QScreen>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <functional>

#include "convert/media_tools.h"
#include "core/settings/settings_profile.h"
#include "gui/app_theme.h"
#include "gui/data_paths.h"
#include "gui/lumio_window.h"
#include "gui/options_menu.h"
#include "gui/preferences_dialog.h"
#include "gui/see_through_controls.h"
#include "gui/skin.h"
#include "gui/stream_pick_dialog.h"
#include "gui/url_edit.h"
#include "platform/user_folders.h"
#include "shot_tools.h"
#include "support/site_server.h"
#include "support/temp_dir.h"

namespace lumio::test {
namespace {

int CommandOf(const gui::LumioWindow& window, const std::string& language) {
    for (const LanguageItem& item : window.Languages().items()) {
        if (item.displayName == language) {
            return item.command;
        }
    }
    return 0;
}

bool Save(QWidget& widget, const QString& path) {
    return SaveGrab(widget, path, "lumio_screenshot");
}

// Runs the window's command that opens a modal dialog, hands the dialog to shoot and closes it.
bool ShootDialog(gui::LumioWindow& window, int command,
                 const std::function<bool(QWidget&)>& shoot) {
    bool ok = false;
    QTimer::singleShot(400, [&] {
        if (QWidget* dialog = QApplication::activeModalWidget()) {
            ok = shoot(*dialog);
            dialog->close();
        }
    });
    window.OnCommand(command);
    return ok;
}

bool ShootDialogs(gui::LumioWindow& window, const QString& folder, const QString& language) {
    MainWindowSettings& settings = window.Logic().Settings();
    ShowAProxy(settings);
    bool ok = ShootDialog(window, gui::OptionsMenu::kAbout, [&](QWidget& about) {
        return Save(about, folder + "/about-" + language + ".png");
    });
    ok &= ShootDialog(window, gui::OptionsMenu::kPreferences, [&](QWidget& dialog) {
        auto* preferences = qobject_cast<gui::CPreferenceDlg*>(&dialog);
        if (preferences == nullptr) {
            return false;
        }
        bool saved = Save(dialog, folder + "/preferences-general-" + language + ".png");
        preferences->Tabs()->setCurrentIndex(1);
        saved &= Save(dialog, folder + "/preferences-proxy-" + language + ".png");
        return saved;
    });
    // The stream picker as "Choose the stream after analysis" shows it, the designed pick first.
    const std::vector<StreamSummary> streams = {{22, "mp4", "720p", 24536064},
                                                {43, "webm", "360p", -1},
                                                {18, "mp4", "360p", 10276045},
                                                {5, "x-flv", "240p", -1}};
    gui::StreamPickDialog picker(streams, 0, &window);
    picker.show();
    ok &= Save(picker, folder + "/stream-picker-" + language + ".png");
    picker.reject();
    return ok;
}

int Run(const QString& output, const std::string& language, const QString& dialogFolder) {
    TempDir home;
    setenv("HOME", home.path().c_str(), 1);
    setenv("XDG_CONFIG_HOME", home.path().c_str(), 1);
    setenv("XDG_CACHE_HOME", home.path().c_str(), 1);
    const std::string clip = SharedClip(ClipKind::kMp4, 2);
    if (clip.empty()) {
        std::fputs("lumio_screenshot: ffmpeg made no clip\n", stderr);
        return 1;
    }
    SiteServer site;
    SiteHostOverride hosts(site);
    // Paced so the picture shows a download time, as a real one would.
    SiteResponse media = SiteResponse::Media(ReadWholeFile(clip));
    media.pieceBytes = 32 << 10;
    media.delayBetweenPieces = std::chrono::milliseconds(80);
    site.Serve("/media/demo.mp4", media);
    site.Serve("/watch?v=Xk2dD4qLz8o",
               SiteResponse::Page(YouTubeWatchPage(
                   "Lumio Demo Clip", {{site.Url("/media/demo.mp4"), "hd720", "video/mp4", 22}})));

    gui::Desktop desktop;
    desktop.openUrl = [](const QUrl&) { return true; };
    desktop.showError = [](QWidget*, const QString& text, const QString&) {
        std::fprintf(stderr, "lumio_screenshot: %s\n", text.toUtf8().constData());
    };
    desktop.chooseFolder = [](QWidget*, const QString& start) { return start; };
    MainWindowSettings settings(
        AppProfile(RegistryStore::ForCurrentUser(), "Lumio Software", "lumio"),
        platform::ExecutableFolder());
    settings.saveDirectory = home.file("Videos");
    gui::LumioWindow window(std::move(settings), std::move(desktop));
    bool ended = false;
    QObject::connect(&window, &gui::LumioWindow::taskEnded, [&](bool) { ended = true; });
    window.Initialize();
    window.Logic().SetSaveDirectory(home.file("Videos"));
    window.SaveDirectoryBox()->setText(QString::fromStdString(home.file("Videos")));
    if (const int command = CommandOf(window, language)) {
        window.OnCommand(command);
    }
    // After the language: applying one puts the hint back into the URL box.
    window.UrlBox()->setText(
        QString::fromStdString("http://" + hosts.youTubeHost + "/watch?v=Xk2dD4qLz8o"));
    window.show();
    if (!QTest::qWaitForWindowExposed(&window)) {
        return 1;
    }
    window.OutputList()->setCurrentIndex(0);
    QTest::mouseClick(window.StartButton(), Qt::LeftButton);
    if (!QTest::qWaitFor([&] { return ended && window.Logic().IsIdle(); }, 60000)) {
        std::fputs("lumio_screenshot: the download did not end\n", stderr);
        return 1;
    }
    QTest::qWait(300);  // the last posted texts and a repaint
    const QPixmap shot = window.screen()->grabWindow(window.winId());
    const bool dialogsShot = dialogFolder.isEmpty() ||
                             ShootDialogs(window, dialogFolder, QString::fromStdString(language));
    window.Shutdown();
    if (!QTest::qWaitFor([&] { return window.IsShutDown(); }, 30000)) {
        return 1;
    }
    return shot.save(output) && dialogsShot ? 0 : 1;
}

}  // namespace
}  // namespace lumio::test

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fputs("usage: lumio_screenshot OUT.png [LANGUAGE [DIALOG_DIR]]\n", stderr);
        return 2;
    }
    // LUMIO_SHOT_THEME: "system" (the desktop's look), "dark" (the same for a desktop that
    // prefers dark), else the designed skin.
    lumio::gui::AppTheme theme(app, lumio::gui::DataFolder(QStringLiteral("Styles")));
    const QString look = qEnvironmentVariable("LUMIO_SHOT_THEME");
    theme.Apply(look.isEmpty() || look == QLatin1String("normalblue")
                    ? lumio::gui::AppTheme::kNormalBlue
                    : lumio::gui::AppTheme::kSystem);
    if (look == QLatin1String("dark")) {
        QApplication::setPalette(lumio::gui::AppTheme::SystemPalette(
            QApplication::palette(), lumio::gui::AppTheme::kPreferDark));
    }
    return lumio::test::Run(QString::fromLocal8Bit(argv[1]), argc > 2 ? argv[2] : "English",
                            argc > 3 ? QString::fromLocal8Bit(argv[3]) : QString());
}
