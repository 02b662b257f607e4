#include "gui/desktop_notification.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QVariantMap>

namespace lumio::gui {
namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
constexpr int kShownMs = 5000;

}  // namespace

DesktopNotification::DesktopNotification(QObject* parent) : QObject(parent) {}

bool DesktopNotification::Show(const QString& summary, const QString& body,
                               const QString& actionText, std::function<void()> onAction) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        return false;
    }
    if (!connected_) {
        bus.connect(kService, kPath, kService, QStringLiteral("ActionInvoked"), this,
                    SLOT(OnActionInvoked(uint, QString)));
        bus.connect(kService, kPath, kService, QStringLiteral("NotificationClosed"), this,
                    SLOT(OnClosed(uint, uint)));
        connected_ = true;
    }
    QDBusInterface server(kService, kPath, kService, bus);
    const QStringList actions{QStringLiteral("open-folder"), actionText};
    const QDBusReply<uint> reply =
        server.call(QStringLiteral("Notify"), QStringLiteral("Lumio"), 0u, QStringLiteral("lumio"),
                    summary, body, actions, QVariantMap(), kShownMs);
    if (!reply.isValid()) {
        return false;
    }
    actions_[reply.value()] = std::move(onAction);
    return true;
}

void DesktopNotification::OnActionInvoked(uint id, const QString& action) {
    const auto found = actions_.find(id);
    if (found != actions_.end() && action == QLatin1String("open-folder") && found->second) {
        found->second();
    }
}

void DesktopNotification::OnClosed(uint id, uint) {
    actions_.erase(id);
}

}  // namespace lumio::gui
