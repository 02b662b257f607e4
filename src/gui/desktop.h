#pragma once

#include <QString>
#include <QUrl>
#include <functional>

class QWidget;

namespace lumio::gui {

// What the window asks of the desktop: open an address with its default application, show a
// message box. Tests replace both so nothing leaves the process and nothing waits for a click.
struct Desktop {
    std::function<void(const QUrl&)> openUrl;
    std::function<void(QWidget* parent, const QString& text, const QString& caption)> showError;
    std::function<QString(QWidget* parent, const QString& start)> chooseFolder;

    // xdg-open, a modal error box and the desktop's folder dialog.
    static Desktop System();
};

}  // namespace lumio::gui
