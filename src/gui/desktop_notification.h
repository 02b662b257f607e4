#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <functional>
#include <map>

namespace lumio::gui {

// The news of a finished file as a desktop notification (org.freedesktop.Notifications), for
// desktops where a window cannot place itself in a screen corner. Its "Open Folder" action
// runs the given callback. The window thread never waits for the notification server: the
// call is answered later, and when no server takes it the caller is told so.
class DesktopNotification : public QObject {
    Q_OBJECT

public:
    // How long a server may take to answer before the news counts as not taken.
    static constexpr int kAnswerWaitMs = 3000;

    // On the given bus (the session bus of the desktop).
    DesktopNotification(const QDBusConnection& bus, QObject* parent);

    // Hands the news to the server and returns at once. onAction runs when the user picks the
    // action; notTaken runs instead, on this object's thread, when there is no bus, no server,
    // an error or no answer within kAnswerWaitMs.
    void Show(const QString& summary, const QString& body, const QString& actionText,
              std::function<void()> onAction, std::function<void()> notTaken);

private slots:
    void OnActionInvoked(uint id, const QString& action);
    void OnClosed(uint id, uint reason);

private:
    QDBusConnection bus_;
    bool connected_ = false;
    std::map<uint, std::function<void()>> actions_;
};

}  // namespace lumio::gui
