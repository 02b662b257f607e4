#pragma once

#include <QDBusConnection>
#include <QProcess>
#include <QString>

#include "support/temp_dir.h"

namespace lumio::test {

// A D-Bus daemon of the test's own on a socket in a temporary folder, with no services to
// start on demand, so notification tests never reach the desktop's bus or its servers.
class PrivateBus {
public:
    PrivateBus();
    ~PrivateBus();
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    // Empty when the daemon did not start.
    const QString& address() const { return address_; }
    // A new connection to this bus, known by name; it is closed when the bus goes.
    QDBusConnection Connect(const QString& name);

private:
    TempDir folder_;
    QProcess daemon_;
    QString address_;
    QStringList connections_;
};

}  // namespace lumio::test
