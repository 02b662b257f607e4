#include "gui/app_icon.h"

#include <QDirIterator>
#include <QFileInfo>

#include "gui/data_paths.h"

namespace lumio::gui {

QIcon ApplicationIcon() {
    const QString folder = DataFolder(QStringLiteral("icons"));
    QIcon icon;
    const QString scalable = folder + QStringLiteral("/lumio.svg");
    if (QFileInfo::exists(scalable)) {
        icon.addFile(scalable);
    }
    QDirIterator pngs(folder, {QStringLiteral("lumio*.png")}, QDir::Files,
                      QDirIterator::Subdirectories);
    while (pngs.hasNext()) {
        icon.addFile(pngs.next());
    }
    return icon;
}

}  // namespace lumio::gui
