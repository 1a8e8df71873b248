#include "Murla/Platform/Appearance/DesktopColorScheme.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>

namespace {
constexpr char service[] = "org.freedesktop.portal.Desktop";
constexpr char path[] = "/org/freedesktop/portal/desktop";
constexpr char interface[] = "org.freedesktop.portal.Settings";
constexpr char group[] = "org.freedesktop.appearance";
constexpr char key[] = "color-scheme";
constexpr int readTimeoutMs = 2000;

// The portal's Read wraps the value in one more variant than SettingChanged does.
QVariant unwrap(QVariant value) {
  while (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>())
    value = value.value<QDBusVariant>().variant();
  return value;
}
}  // namespace

DesktopColorScheme::DesktopColorScheme(QObject* parent) : QObject(parent) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return;
  bus.connect(service, path, interface, "SettingChanged", this,
              SLOT(settingChanged(QDBusMessage)));
  // A portal that starts after us (or was too slow to answer during a busy login) is read when it appears.
  auto* appearing = new QDBusServiceWatcher(service, bus, QDBusServiceWatcher::WatchForRegistration, this);
  connect(appearing, &QDBusServiceWatcher::serviceRegistered, this, &DesktopColorScheme::read);
  read();
}

void DesktopColorScheme::read() {
  QDBusMessage read = QDBusMessage::createMethodCall(service, path, interface, "Read");
  read << QString(group) << QString(key);
  auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(read, readTimeoutMs), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, &DesktopColorScheme::readReply);
}

void DesktopColorScheme::readReply(QDBusPendingCallWatcher* watcher) {
  watcher->deleteLater();
  const QDBusPendingReply<QDBusVariant> reply = *watcher;
  if (reply.isError()) return;  // no portal, or a portal without the setting: the preference stays unknown
  take(reply.argumentAt(0));
}

void DesktopColorScheme::settingChanged(const QDBusMessage& message) {
  const QList<QVariant> arguments = message.arguments();  // group, key, value
  if (arguments.size() == 3 && arguments[0].toString() == group && arguments[1].toString() == key) take(arguments[2]);
}

void DesktopColorScheme::take(const QVariant& value) {
  const QVariant plain = unwrap(value);
  bool ok = false;
  const uint number = plain.toUInt(&ok);
  if (!ok || number > 2) return;
  const auto next = static_cast<Preference>(number);
  if (preference_ == next) return;
  preference_ = next;
  Q_EMIT changed(next);
}
