#include "gui/single_instance.h"

#include <unistd.h>

#include <QCryptographicHash>
#include <QLocalServer>
#include <QLocalSocket>

namespace lumio::gui {
namespace {

// Request: "SHOW <url>\n"; answer: "OK\n".
const QByteArray kShow = QByteArrayLiteral("SHOW ");
const QByteArray kAnswer = QByteArrayLiteral("OK\n");
constexpr int kRequestLimit = 64 * 1024;
constexpr int kProbeWaitMs = 500;

QString DisplayName() {
    for (const char* variable : {"WAYLAND_DISPLAY", "DISPLAY"}) {
        const QByteArray value = qgetenv(variable);
        if (!value.isEmpty()) {
            return QString::fromLocal8Bit(value);
        }
    }
    return QStringLiteral("none");
}

}  // namespace

SingleInstance::SingleInstance(QObject* parent) : QObject(parent) {}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::ServerName() {
    // A display name may hold characters a socket name should not; its hash never does.
    const QByteArray display =
        QCryptographicHash::hash(DisplayName().toUtf8(), QCryptographicHash::Sha1).toHex().left(12);
    return QStringLiteral("CorvexInstance!-%1-%2").arg(getuid()).arg(QString::fromLatin1(display));
}

bool SingleInstance::AskRunningInstance(const QString& url, int waitMs) {
    QLocalSocket socket;
    socket.connectToServer(ServerName());
    if (!socket.waitForConnected(waitMs)) {
        return false;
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
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    connect(server_, &QLocalServer::newConnection, this, &SingleInstance::OnConnection);
    if (server_->listen(ServerName())) {
        return true;
    }
    QLocalSocket probe;
    probe.connectToServer(ServerName());
    if (probe.waitForConnected(kProbeWaitMs)) {
        return false;  // a live instance that did not answer keeps its name
    }
    // What is left on the name belongs to an instance that is gone.
    QLocalServer::removeServer(ServerName());
    return server_->listen(ServerName());
}

void SingleInstance::OnConnection() {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            if (!socket->canReadLine()) {
                if (socket->bytesAvailable() > kRequestLimit) {
                    socket->abort();
                }
                return;
            }
            const QByteArray line = socket->readLine(kRequestLimit).trimmed();
            if (!line.startsWith(kShow.trimmed())) {
                socket->abort();
                return;
            }
            socket->write(kAnswer);
            socket->flush();
            socket->disconnectFromServer();
            emit showRequested(QString::fromUtf8(line.mid(kShow.size() - 1).trimmed()));
        });
    }
}

}  // namespace lumio::gui
