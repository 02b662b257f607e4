#include "gui/desktop.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QMessageBox>

namespace lumio::gui {

Desktop Desktop::System() {
    Desktop desktop;
    desktop.openUrl = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    desktop.showError = [](QWidget* parent, const QString& text, const QString& caption) {
        QMessageBox::critical(parent, caption, text);
    };
    desktop.chooseFolder = [](QWidget* parent, const QString& start) {
        return QFileDialog::getExistingDirectory(parent, QString(), start);
    };
    return desktop;
}

}  // namespace lumio::gui
