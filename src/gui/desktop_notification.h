#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <map>

namespace lumio::gui {

// The news of a finished file as a desktop notification (org.freedesktop.Notifications over
// the session bus), for desktops where a window cannot place itself in a screen corner. Its
// "Open Folder" action runs the given callback. Without a session bus or a notification
// server nothing is shown and nothing is reported.
class DesktopNotification : public QObject {
    Q_OBJECT

public:
    explicit DesktopNotification(QObject* parent = nullptr);

    // False when no notification server took it.
    bool Show(const QString& summary, const QString& body, const QString& actionText,
              std::function<void()> onAction);

private slots:
    void OnActionInvoked(uint id, const QString& action);
    void OnClosed(uint id, uint reason);

private:
    bool connected_ = false;
    std::map<uint, std::function<void()>> actions_;
};

}  // namespace lumio::gui
