#pragma once

#include <QObject>
#include <QString>

class QLocalServer;

namespace lumio::gui {

// One program per user and display. The first instance listens on a local socket named after
// "CorvexInstance!", the user and the display; a later one hands it its URL argument, waits a
// moment for the answer and ends. When nobody answers (a first instance that hangs, or a
// socket left behind by one that crashed), the later one runs as a full instance.
class SingleInstance : public QObject {
    Q_OBJECT

public:
    static constexpr int kAnswerWaitMs = 3000;

    explicit SingleInstance(QObject* parent = nullptr);
    ~SingleInstance() override;

    // The socket name for this user and display.
    static QString ServerName();

    // Asks a running instance to show itself with url; true when it answered (this instance
    // should then end).
    static bool AskRunningInstance(const QString& url, int waitMs = kAnswerWaitMs);
    // Becomes the instance the next ones ask. False when the name could not be taken; the
    // program still runs then.
    bool Listen();

signals:
    // A later instance asks this one to show itself; url may be empty.
    void showRequested(const QString& url);

private:
    void OnConnection();

    QLocalServer* server_ = nullptr;
};

}  // namespace lumio::gui
