#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <functional>

class QWidget;

namespace lumio::gui {

class DesktopNotification;

// The news of a finished file. Where a window can place itself in a screen corner it is the
// sliding pop-up; elsewhere (Wayland) the desktop's notification server shows it, and when no
// server takes it the pop-up is shown where the window system puts it, so the news is never
// lost.
class CompletionNews : public QObject {
    Q_OBJECT

public:
    // cornerPlacement: whether the pop-up can slide into the corner (CanPlaceInCorner); bus:
    // where the notification server is asked.
    CompletionNews(QWidget* window, bool cornerPlacement, const QDBusConnection& bus);

    // fileName is the finished file's name; openFolder opens the save directory.
    void Show(const QString& fileName, std::function<void()> openFolder);

private:
    void ShowPopup(const QString& fileName, std::function<void()> openFolder);

    QWidget* window_;
    bool cornerPlacement_;
    DesktopNotification* notification_;
};

}  // namespace lumio::gui
