/*
 * Asks the screen saver service or logind to inhibit idling and wraps the answer in an object
 * whose destructor gives it back. Both back ends follow the same path: check the bus, make a
 * blocking call, sort an error into absent or refused, then check the shape of the reply before
 * building the hold. They differ in what is held: a cookie that must be sent back, or a file
 * descriptor that only has to be closed.
 */
#include "Murla/Platform/Power/DBusInhibitors.h"

#include <unistd.h>

#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>

#include "MurlaCore/Logging/MurlaLog.h"

namespace {
const QString applicationName = QStringLiteral("Murla");
// A desktop service answers at once; a hung one must not hold the dictation up for D-Bus's 25 s.
constexpr int callTimeoutMs = 5000;

const Logger& log() { return MurlaLog::app(); }

// These errors mean that there is nobody to ask: no bus, no owner of the name, or no such object
// or method. Anything else, a time-out included, counts as refused.
bool isAbsent(const QDBusMessage& reply) {
  const QString name = reply.errorName();
  return name == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown") ||
         name == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner") ||
         name == QLatin1String("org.freedesktop.DBus.Error.UnknownObject") ||
         name == QLatin1String("org.freedesktop.DBus.Error.UnknownMethod") ||
         name == QLatin1String("org.freedesktop.DBus.Error.Disconnected") ||
         name == QLatin1String("org.freedesktop.DBus.Error.NoServer");
}

std::unexpected<InhibitFailure> failure(std::string_view service, const QDBusMessage& reply) {
  const bool absent = isAbsent(reply);
  // An absent service is an ordinary case on some desktops and is not logged; the caller can tell
  // it from the returned value.
  if (!absent)
    log().error("%{public}s refused to inhibit sleep: %{public}s", std::string(service),
                reply.errorMessage().toStdString());
  return std::unexpected(absent ? InhibitFailure::absent : InhibitFailure::refused);
}

class ScreenSaverHold final : public SleepHold {
 public:
  // Copies of a QDBusConnection share one connection, so the hold may outlive its inhibitor and
  // still release on the connection that got the cookie.
  ScreenSaverHold(QDBusConnection bus, uint cookie) : bus_(std::move(bus)), cookie_(cookie) {}
  ~ScreenSaverHold() override {
    auto call = QDBusMessage::createMethodCall("org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver",
                                               "org.freedesktop.ScreenSaver", "UnInhibit");
    call << cookie_;
    // Waits for the answer, so destroying a hold can block for up to callTimeoutMs. A failure can
    // only be logged, as a destructor has no result.
    const QDBusMessage reply = bus_.call(call, QDBus::Block, callTimeoutMs);
    if (reply.type() == QDBusMessage::ErrorMessage)
      log().error("Releasing the screen saver inhibition failed: %{public}s", reply.errorMessage().toStdString());
  }

 private:
  QDBusConnection bus_;
  uint cookie_;
};

class FileDescriptorHold final : public SleepHold {
 public:
  explicit FileDescriptorHold(int fd) : fd_(fd) {}
  // Takes ownership of the descriptor: it is closed here and nowhere else, and that ends the
  // inhibition.
  ~FileDescriptorHold() override { close(fd_); }

 private:
  int fd_;
};
}  // namespace

ScreenSaverInhibitor::ScreenSaverInhibitor(QDBusConnection bus) : bus_(std::move(bus)) {}

std::expected<std::unique_ptr<SleepHold>, InhibitFailure> ScreenSaverInhibitor::inhibit(const std::string& reason) {
  if (!bus_.isConnected()) return std::unexpected(InhibitFailure::absent);
  auto call = QDBusMessage::createMethodCall("org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver",
                                             "org.freedesktop.ScreenSaver", "Inhibit");
  call << applicationName << QString::fromStdString(reason);
  const QDBusMessage reply = bus_.call(call, QDBus::Block, callTimeoutMs);
  if (reply.type() != QDBusMessage::ReplyMessage) return failure(serviceName(), reply);
  // The size is tested first because front() must not be called on an empty list.
  if (reply.arguments().size() != 1 || !reply.arguments().front().canConvert<uint>()) {
    log().error("The screen saver answered Inhibit without a cookie");
    return std::unexpected(InhibitFailure::refused);
  }
  return std::make_unique<ScreenSaverHold>(bus_, reply.arguments().front().toUInt());
}

LogindInhibitor::LogindInhibitor(QDBusConnection bus) : bus_(std::move(bus)) {}

std::expected<std::unique_ptr<SleepHold>, InhibitFailure> LogindInhibitor::inhibit(const std::string& reason) {
  if (!bus_.isConnected()) return std::unexpected(InhibitFailure::absent);
  auto call = QDBusMessage::createMethodCall("org.freedesktop.login1", "/org/freedesktop/login1",
                                             "org.freedesktop.login1.Manager", "Inhibit");
  call << QStringLiteral("idle") << applicationName << QString::fromStdString(reason) << QStringLiteral("block");
  const QDBusMessage reply = bus_.call(call, QDBus::Block, callTimeoutMs);
  if (reply.type() != QDBusMessage::ReplyMessage) return failure(serviceName(), reply);
  const auto arguments = reply.arguments();
  // A reply with the wrong number of arguments becomes a default descriptor, which is invalid, so
  // it takes the same error path as a value of the wrong type.
  const auto descriptor =
      arguments.size() == 1 ? arguments.front().value<QDBusUnixFileDescriptor>() : QDBusUnixFileDescriptor();
  if (!descriptor.isValid()) {
    log().error("logind answered Inhibit without a file descriptor");
    return std::unexpected(InhibitFailure::refused);
  }
  // The message's descriptor closes with it: keep a copy of our own.
  const int fd = dup(descriptor.fileDescriptor());
  // Without a copy the inhibition ends when the reply is destroyed, so no hold may be reported.
  if (fd < 0) return std::unexpected(InhibitFailure::refused);
  return std::make_unique<FileDescriptorHold>(fd);
}
