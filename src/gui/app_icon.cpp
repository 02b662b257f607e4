#include "gui/app_icon.h"

#include <QDirIterator>
#include <QFileInfo>

#include "gui/data_paths.h"

namespace lumio::gui {

QIcon ApplicationIcon() {
    const QString folder = DataFolder(QStringLiteral("icons"));
    // The drawn sizes when there are any: each size is then shown as drawn, and nothing is
    // rendered (the window's icon on X wants every size at once). An icon of the picture and
    // the drawn sizes together would keep only one of them (Qt's SVG icon keeps a single
    // bitmap) and render the picture for the rest.
    QIcon icon;
    QDirIterator pngs(folder, {QStringLiteral("lumio*.png")}, QDir::Files,
                      QDirIterator::Subdirectories);
    while (pngs.hasNext()) {
        icon.addFile(pngs.next());
    }
    const QString scalable = folder + QStringLiteral("/lumio.svg");
    if (icon.isNull() && QFileInfo::exists(scalable)) {
        icon.addFile(scalable);
    }
    return icon;
}

}  // namespace lumio::gui
