#pragma once

#include <QString>
#include <QUrl>
#include <functional>

class QWidget;

namespace lumio::gui {

// What the window asks of the desktop: open an address with its default application, show a
// message box. Tests replace both so nothing leaves the process and nothing waits for a click.
struct Desktop {
    // False when nothing could open it (no xdg-open, no handler for the type).
    std::function<bool(const QUrl&)> openUrl;
    std::function<void(QWidget* parent, const QString& text, const QString& caption)> showError;
    std::function<QString(QWidget* parent, const QString& start)> chooseFolder;
    // A question with Yes and No, the warning icon and No as the default; true for Yes.
    std::function<bool(QWidget* parent, const QString& text, const QString& caption)> askYesNo;
    // A message box with the information icon.
    std::function<void(QWidget* parent, const QString& text, const QString& caption)> inform;
    // Plays a sound file without waiting; silence when it cannot be played.
    std::function<void(const QString& file)> playSound;

    // xdg-open, modal message boxes, the desktop's folder dialog and Qt Multimedia.
    static Desktop System();
};

}  // namespace lumio::gui
