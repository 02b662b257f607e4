// lumio: the window program. "lumio [URL]" opens the window with the address in the URL box;
// when the program already runs for this user, display and settings folder, that window comes to
// the front with the address instead, and this start ends.

#include <QApplication>
#include <QSessionManager>
#include <QStringList>

#include "core/settings/settings_profile.h"
#include "gui/app_theme.h"
#include "gui/data_paths.h"
#include "gui/lumio_window.h"
#include "gui/see_through_controls.h"
#include "gui/signal_watcher.h"
#include "gui/single_instance.h"
#include "gui/url_edit.h"
#include "platform/data_folder.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("lumio"));
    QApplication::setApplicationVersion(QString::fromLatin1(lumio::kVersionNumber));
    QApplication::setDesktopFileName(QStringLiteral("io.lumio.Lumio"));
    const QStringList arguments = QApplication::arguments();
    const QString url = arguments.size() > 1 ? arguments.at(1) : QString();
    if (lumio::gui::SingleInstance::AskRunningInstance(url)) {
        return 0;
    }
    lumio::gui::SingleInstance instance;
    instance.Listen();  // without the name this start still runs as a full one

    // The default skin before the first widget; the window shows the stored theme.
    lumio::gui::AppTheme theme(app, lumio::gui::DataFolder(QStringLiteral("Styles")));
    theme.Apply(lumio::gui::AppTheme::kNormalBlue);

    // Both faces read and write the same options.
    lumio::MainWindowSettings settings(
        lumio::AppProfile(lumio::RegistryStore::ForCurrentUser(), "Lumio Software", "lumio"),
        lumio::platform::DataFolder());
    lumio::gui::LumioWindow window(std::move(settings));
    window.SetTheme(&theme);
    // Test hook for scripts/soak.sh (docs/development.md): with LUMIO_START_HANDED_URL=1 an
    // address a later start hands over is started at once, as if START were pressed. While a
    // task runs the URL box takes no address, and none is started.
    const bool startHanded = qEnvironmentVariable("LUMIO_START_HANDED_URL") == QLatin1String("1");
    QObject::connect(&instance, &lumio::gui::SingleInstance::showRequested, &window,
                     [&window, startHanded](const QString& url) {
                         const bool idle = window.UrlBox()->isEnabled();
                         window.ShowFromAnotherInstance(url);
                         if (startHanded && idle && !url.isEmpty()) {
                             window.StartButton()->click();
                         }
                     });
    lumio::gui::SignalWatcher watcher;
    QObject::connect(&watcher, &lumio::gui::SignalWatcher::terminationRequested, &window,
                     &lumio::gui::LumioWindow::CloseWithoutAsking);
    QObject::connect(&app, &QGuiApplication::commitDataRequest, &window,
                     [&window](QSessionManager&) { window.CloseWithoutAsking(); });
    // The services have stopped: the program ends, pop-ups still on screen or not. Qt's own
    // quit (after the last window, or quit()) first closes every window, and a pop-up that
    // slides out instead of closing at once would call it off for good.
    QObject::connect(
        &window, &lumio::gui::LumioWindow::shutDown, &app, [] { QCoreApplication::exit(0); },
        Qt::QueuedConnection);
    window.Initialize(url);
    // The task store, the unfinished tasks, the update check and the tray follow the first
    // paint (LumioWindow::FinishStart).
    window.show();
    return QApplication::exec();
}
