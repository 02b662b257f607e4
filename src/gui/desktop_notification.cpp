/*
 * Sends the news of a finished file to the freedesktop notification service over D-Bus and routes
 * its action back to a callback. Show subscribes once to the server's ActionInvoked and
 * NotificationClosed signals, then makes an asynchronous Notify call. When the answer arrives, the
 * returned notification id is stored in actions_ together with its callback. OnActionInvoked runs
 * the callback for a known id and the open-folder action, and OnClosed removes the entry.
 */
#include "gui/desktop_notification.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

namespace lumio::gui {
namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kOpenFolderAction = QStringLiteral("open-folder");
constexpr int kShownMs = 5000;

}  // namespace

DesktopNotification::DesktopNotification(const QDBusConnection& bus, QObject* parent)
    : QObject(parent), bus_(bus) {}

void DesktopNotification::Show(const QString& summary, const QString& body,
                               const QString& actionText, std::function<void()> onAction,
                               std::function<void()> notTaken) {
    if (!bus_.isConnected()) {
        if (notTaken) {
            notTaken();
        }
        return;
    }
    if (!connected_) {
        // The signal subscriptions are made once per object, and later calls to Show reuse them.
        bus_.connect(kService, kPath, kService, QStringLiteral("ActionInvoked"), this,
                     SLOT(OnActionInvoked(uint, QString)));
        bus_.connect(kService, kPath, kService, QStringLiteral("NotificationClosed"), this,
                     SLOT(OnClosed(uint, uint)));
        connected_ = true;
    }
    QDBusMessage notify =
        QDBusMessage::createMethodCall(kService, kPath, kService, QStringLiteral("Notify"));
    // Notify's arguments in order are the app name, a replaces-id of 0 (a new notification), the
    // icon, summary, body, actions as key/label pairs, an empty hints map and the expiry time in
    // ms.
    notify << QStringLiteral("Lumio") << 0u << QStringLiteral("lumio") << summary << body
           << QStringList{kOpenFolderAction, actionText} << QVariantMap() << kShownMs;
    // A server that hangs must not freeze the window: the answer is awaited by the event loop.
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(notify, kAnswerWaitMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, onAction = std::move(onAction),
             notTaken = std::move(notTaken)](QDBusPendingCallWatcher* answered) mutable {
                answered->deleteLater();
                const QDBusPendingReply<uint> reply = *answered;
                if (reply.isError()) {
                    if (notTaken) {
                        notTaken();
                    }
                    return;
                }
                // The server answers with the notification's id, and the action is kept under that
                // id until OnClosed removes it.
                actions_[reply.value()] = std::move(onAction);
            });
}

void DesktopNotification::OnActionInvoked(uint id, const QString& action) {
    const auto found = actions_.find(id);
    if (found != actions_.end() && action == kOpenFolderAction && found->second) {
        found->second();
    }
}

void DesktopNotification::OnClosed(uint id, uint) {
    actions_.erase(id);
}

}  // namespace lumio::gui
