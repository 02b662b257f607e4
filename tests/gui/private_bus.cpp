/*
 * Runs a dbus-daemon of the test's own. It writes a configuration into the bus's temporary folder,
 * starts the daemon with it, and reads the address that the daemon prints. Each named connection
 * handed out is remembered, and the destructor closes all of them before terminating the daemon.
 */
#include "private_bus.h"

namespace lumio::test {
namespace {

// A session bus that lets every peer own any name and talk to any other.
QByteArray BusConfiguration(const std::string& socketPath) {
    // The policy lets any peer own any name and send to any destination, so a test server can
    // register as the notification service.
    return QByteArray(
               R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=)") +
           QByteArray::fromStdString(socketPath) + QByteArray(R"(</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)");
}

}  // namespace

PrivateBus::PrivateBus() {
    const std::string configPath = folder_.file("bus.conf");
    WriteWholeFile(configPath, BusConfiguration(folder_.file("bus")).toStdString());
    daemon_.start(QStringLiteral("dbus-daemon"),
                  {QStringLiteral("--config-file=") + QString::fromStdString(configPath),
                   QStringLiteral("--nofork"), QStringLiteral("--print-address")});
    if (!daemon_.waitForStarted(10000)) {
        return;
    }
    // The loop waits for the address line that --print-address writes, with 10 s for each read. If
    // none comes, the line read is empty and so is address_.
    while (!daemon_.canReadLine() && daemon_.waitForReadyRead(10000)) {
    }
    address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
}

PrivateBus::~PrivateBus() {
    // Connections are closed while the daemon is still running, before it is terminated.
    for (const QString& name : connections_) {
        QDBusConnection::disconnectFromBus(name);
    }
    if (daemon_.state() != QProcess::NotRunning) {
        daemon_.terminate();
        daemon_.waitForFinished(10000);
    }
}

QDBusConnection PrivateBus::Connect(const QString& name) {
    // The name is recorded before connecting, so the destructor disconnects every name handed out,
    // even where the connection failed.
    connections_.push_back(name);
    return QDBusConnection::connectToBus(address_, name);
}

}  // namespace lumio::test
