#pragma once

#include <QObject>
#include <memory>

class QSocketNotifier;

namespace lumio::gui {

// Turns SIGTERM, SIGINT and SIGHUP into a Qt signal on the GUI thread: the handler only writes a
// byte into a socket pair that the event loop watches. One watcher per process; the previous
// handlers come back when it is destroyed.
class SignalWatcher : public QObject {
    Q_OBJECT

public:
    explicit SignalWatcher(QObject* parent = nullptr);
    ~SignalWatcher() override;

    bool Active() const { return notifier_ != nullptr; }

signals:
    void terminationRequested(int signalNumber);

private:
    void OnReadable();

    int fds_[2] = {-1, -1};
    QSocketNotifier* notifier_ = nullptr;
};

}  // namespace lumio::gui
