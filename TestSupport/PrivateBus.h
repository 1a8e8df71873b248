#pragma once
// A message bus of a test's own (a dbus-daemon with the session configuration on a socket in /tmp), for
// instance standing in for the system bus. Ended with the test. Needs the Qt D-Bus module.
#include <QDBusConnection>
#include <QProcess>
#include <QString>

#include "TestSupport/ChildProcesses.h"

class PrivateBus {
 public:
  PrivateBus() {
    ChildProcesses::endWithTest(daemon_);
    daemon_.start("dbus-daemon", {"--session", "--nofork", "--print-address=1", "--address=unix:tmpdir=/tmp"});
    if (daemon_.waitForReadyRead(10000)) address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
  }
  ~PrivateBus() {
    daemon_.terminate();
    daemon_.waitForFinished(5000);
  }
  PrivateBus(const PrivateBus&) = delete;
  PrivateBus& operator=(const PrivateBus&) = delete;

  QDBusConnection connect(const QString& name) { return QDBusConnection::connectToBus(address_, name); }
  bool isRunning() const { return !address_.isEmpty(); }
  // Its address, for DBUS_SYSTEM_BUS_ADDRESS or DBUS_SESSION_BUS_ADDRESS.
  const QString& address() const { return address_; }

 private:
  QProcess daemon_;
  QString address_;
};
