#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <QObject>
#include <QString>

class QLocalServer;
class QLocalSocket;

namespace lumio::gui {

// One program per user, display and settings folder. The first instance listens on a local
// socket named after "CorvexInstance!" in the user's private runtime folder
// (platform::PrivateRuntimeFolder); a later one hands it its URL argument, waits a moment for
// the answer and ends. When nobody answers (a first instance that hangs, or a socket left
// behind by one that crashed), the later one runs as a full instance. Both sides talk only to
// a peer of the same user (its credentials as the kernel reports them); without a private
// folder every start is a full instance.
class SingleInstance : public QObject {
    Q_OBJECT

public:
    static constexpr int kAnswerWaitMs = 3000;
    // A connection that has not brought its request by then is closed.
    static constexpr int kRequestWaitMs = 3000;

    // user: whose program a peer must be (a test passes another to play a stranger).
    explicit SingleInstance(QObject* parent = nullptr, uid_t user = ::geteuid());
    ~SingleInstance() override;

    // The socket's path for this user, display and settings folder; empty without a private
    // folder.
    static QString ServerName();

    // Asks a running instance of user to show itself with url; true when it answered (this
    // instance should then end).
    static bool AskRunningInstance(const QString& url, int waitMs = kAnswerWaitMs,
                                   uid_t user = ::geteuid());
    // Becomes the instance the next ones ask. False when the name could not be taken; the
    // program still runs then.
    bool Listen();

signals:
    // A later instance asks this one to show itself; url may be empty.
    void showRequested(const QString& url);

private:
    void OnConnection();
    void OnRequestData(QLocalSocket* socket);

    QLocalServer* server_ = nullptr;
    uid_t user_;
};

}  // namespace lumio::gui
