#include "gui/single_instance.h"

#include <sys/socket.h>

#include <QCryptographicHash>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>
#include <optional>
#include <string>

#include "platform/user_folders.h"

namespace lumio::gui {
namespace {

// Request: "SHOW <url>\n"; answer: "OK\n".
const QByteArray kShow = QByteArrayLiteral("SHOW ");
const QByteArray kAnswer = QByteArrayLiteral("OK\n");
constexpr int kRequestLimit = 64 * 1024;
constexpr int kProbeWaitMs = 500;

QByteArray DisplayName() {
    for (const char* variable : {"WAYLAND_DISPLAY", "DISPLAY"}) {
        const QByteArray value = qgetenv(variable);
        if (!value.isEmpty()) {
            return value;
        }
    }
    return QByteArrayLiteral("none");
}

// The kernel's word on who is at the other end, taken when the connection was made.
bool PeerIsUser(const QLocalSocket& socket, uid_t user) {
    ucred credentials{};
    socklen_t size = sizeof credentials;
    const auto fd = static_cast<int>(socket.socketDescriptor());
    return fd >= 0 && ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) == 0 &&
           credentials.uid == user;
}

void Drop(QLocalSocket* socket) {
    socket->abort();
    socket->deleteLater();
}

}  // namespace

SingleInstance::SingleInstance(QObject* parent, uid_t user) : QObject(parent), user_(user) {}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::ServerName() {
    const std::optional<std::string> folder = platform::PrivateRuntimeFolder();
    if (!folder) {
        return {};
    }
    // A window with other settings (the demo's) is another program. The hash keeps the name
    // short and free of whatever characters the display and the folder hold.
    QCryptographicHash key(QCryptographicHash::Sha1);
    key.addData(DisplayName());
    key.addData(QByteArrayView("\n", 1));
    key.addData(QByteArray::fromStdString(platform::AppConfigFolder()));
    return QString::fromStdString(*folder) + QStringLiteral("/CorvexInstance!-") +
           QString::fromLatin1(key.result().toHex().left(16));
}

bool SingleInstance::AskRunningInstance(const QString& url, int waitMs, uid_t user) {
    const QString name = ServerName();
    if (name.isEmpty()) {
        return false;
    }
    QLocalSocket socket;
    socket.connectToServer(name);
    if (!socket.waitForConnected(waitMs) || !PeerIsUser(socket, user)) {
        return false;  // a stranger never learns the address
    }
    socket.write(kShow + url.toUtf8() + '\n');
    if (!socket.waitForBytesWritten(waitMs)) {
        return false;
    }
    QByteArray answer;
    while (answer.size() < kAnswer.size() && socket.waitForReadyRead(waitMs)) {
        answer += socket.readAll();
    }
    return answer.startsWith(kAnswer);
}

bool SingleInstance::Listen() {
    const QString name = ServerName();
    if (name.isEmpty()) {
        return false;
    }
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    connect(server_, &QLocalServer::newConnection, this, &SingleInstance::OnConnection);
    if (server_->listen(name)) {
        return true;
    }
    QLocalSocket probe;
    probe.connectToServer(name);
    if (probe.waitForConnected(kProbeWaitMs)) {
        return false;  // a live instance that did not answer keeps its name
    }
    // What is left on the name belongs to an instance that is gone.
    QLocalServer::removeServer(name);
    return server_->listen(name);
}

void SingleInstance::OnConnection() {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        if (!PeerIsUser(*socket, user_)) {
            Drop(socket);
            continue;
        }
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { OnRequestData(socket); });
        // Whoever holds a connection without asking anything must not hold it for good.
        QTimer::singleShot(kRequestWaitMs, socket, [socket] { Drop(socket); });
        if (socket->bytesAvailable() > 0) {
            OnRequestData(socket);
        }
    }
}

void SingleInstance::OnRequestData(QLocalSocket* socket) {
    if (!socket->canReadLine()) {
        if (socket->bytesAvailable() > kRequestLimit) {
            Drop(socket);
        }
        return;
    }
    const QByteArray line = socket->readLine(kRequestLimit).trimmed();
    if (!line.startsWith(kShow.trimmed())) {
        Drop(socket);
        return;
    }
    socket->write(kAnswer);
    socket->flush();
    socket->disconnectFromServer();
    emit showRequested(QString::fromUtf8(line.mid(kShow.size() - 1).trimmed()));
}

}  // namespace lumio::gui
