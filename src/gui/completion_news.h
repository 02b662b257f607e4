#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <functional>

class QWidget;

namespace lumio::gui {

class DesktopNotification;

// The news of a finished file. The desktop's notification server shows it where one is on
// the bus (X11 and Wayland alike); when none takes it, the pop-up slides into the screen's
// corner, or (where a window cannot place itself, as on Wayland) is shown where the window
// system puts it, so the news is never lost.
class CompletionNews : public QObject {
    Q_OBJECT

public:
    // cornerPlacement: whether the pop-up can slide into the corner (CanPlaceInCorner); bus:
    // where the notification server is asked.
    CompletionNews(QWidget* window, bool cornerPlacement, const QDBusConnection& bus);

    // fileName is the finished file's name; converted says whether it was converted;
    // openFolder opens the save directory.
    void Show(const QString& fileName, bool converted, std::function<void()> openFolder);

private:
    void ShowPopup(const QString& fileName, bool converted, std::function<void()> openFolder);

    QWidget* window_;
    bool cornerPlacement_;
    DesktopNotification* notification_;
};

}  // namespace lumio::gui
