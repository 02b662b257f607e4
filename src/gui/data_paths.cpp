/*
 * Returns the named folder beside the executable when it is a directory, and otherwise the cleaned
 * ../share/lumio/<name> path from the executable's folder, without checking that it exists.
 */
#include "gui/data_paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace lumio::gui {

QString DataFolder(const QString& name) {
    const QDir program(QCoreApplication::applicationDirPath());
    const QString beside = program.filePath(name);
    if (QFileInfo(beside).isDir()) {
        return beside;
    }
    return QDir::cleanPath(program.filePath(QStringLiteral("../share/lumio/") + name));
}

}  // namespace lumio::gui
