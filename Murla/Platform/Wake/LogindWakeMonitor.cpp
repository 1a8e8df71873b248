/*
 * Subscribes a receiver object to logind's sleep signal and ties the subscription to the monitor's
 * lifetime. start creates the receiver, puts it on the main thread and connects it; the destructor
 * undoes this from whichever thread it runs on.
 */
#include "Murla/Platform/Wake/LogindWakeMonitor.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QThread>

#include "Murla/Platform/Wake/LogindWakeReceiver.h"

namespace {
const QString service = QStringLiteral("org.freedesktop.login1");
const QString path = QStringLiteral("/org/freedesktop/login1");
const QString interface = QStringLiteral("org.freedesktop.login1.Manager");
const QString member = QStringLiteral("PrepareForSleep");
}  // namespace

std::unique_ptr<LogindWakeMonitor> LogindWakeMonitor::start(std::function<void()> woke) {
  auto* application = QCoreApplication::instance();
  QDBusConnection bus = QDBusConnection::systemBus();
  if (!application || !bus.isConnected()) return nullptr;
  // Has no parent, since moveToThread refuses an object with one; the monitor owns it once
  // connected.
  auto* receiver = new LogindWakeReceiver(std::move(woke));
  // Signals are delivered on the receiver's thread, which must have an event loop: the main thread.
  if (receiver->thread() != application->thread()) receiver->moveToThread(application->thread());
  if (!bus.connect(service, path, interface, member, receiver, SLOT(prepareForSleep(bool)))) {
    receiver->detach();
    receiver->deleteLater();
    return nullptr;
  }
  return std::unique_ptr<LogindWakeMonitor>(new LogindWakeMonitor(receiver));
}

LogindWakeMonitor::LogindWakeMonitor(LogindWakeReceiver* receiver) : receiver_(receiver) {}

LogindWakeMonitor::~LogindWakeMonitor() {
  QDBusConnection::systemBus().disconnect(service, path, interface, member, receiver_, SLOT(prepareForSleep(bool)));
  // Takes the receiver's mutex, so it waits for a callback running on another thread. A deletion
  // left for later then cannot lead to another call.
  receiver_->detach();
  if (QThread::currentThread() == receiver_->thread()) delete receiver_;
  else receiver_->deleteLater();
}
