// lumio: the window program. "lumio [URL]" opens the window with the address in the URL box.

#include <QApplication>
#include <QStringList>

#include "core/settings_profile.h"
#include "gui/data_paths.h"
#include "gui/lumio_window.h"
#include "gui/skin.h"
#include "platform/user_folders.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("lumio"));
    QApplication::setApplicationVersion(QString::fromLatin1(lumio::kVersionNumber));
    QApplication::setDesktopFileName(QStringLiteral("lumio"));
    lumio::gui::ApplySkin(app, lumio::gui::DataFolder(QStringLiteral("Styles")),
                          QStringLiteral("NormalBlue"));

    // Both faces read and write the same options.
    lumio::MainWindowSettings settings(
        lumio::AppProfile(lumio::RegistryStore::ForCurrentUser(), "Lumio Software", "lumio"),
        lumio::platform::ExecutableFolder());
    lumio::gui::LumioWindow window(std::move(settings));
    const QStringList arguments = QApplication::arguments();
    window.Initialize(arguments.size() > 1 ? arguments.at(1) : QString());
    window.show();
    return QApplication::exec();
}
