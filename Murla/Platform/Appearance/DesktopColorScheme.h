#pragma once
// The desktop's light or dark preference, read from the XDG desktop portal's setting
// "org.freedesktop.appearance" "color-scheme" (0 no preference, 1 prefers dark, 2 prefers light) on the
// session bus, and followed through the portal's SettingChanged signal.
//
// The first read is asynchronous (nothing waits on the bus): preference() answers unknown until the
// portal has answered, and stays unknown without a portal or without the setting. A portal that appears on
// the bus later is read then. changed() is emitted
// on each new value. Lives on the thread that made it (the GUI thread).
#include <QDBusMessage>
#include <QObject>
#include <optional>

class QDBusPendingCallWatcher;

class DesktopColorScheme : public QObject {
  Q_OBJECT

 public:
  enum class Preference { noPreference = 0, dark = 1, light = 2 };

  explicit DesktopColorScheme(QObject* parent = nullptr);
  std::optional<Preference> preference() const { return preference_; }

 Q_SIGNALS:
  void changed(DesktopColorScheme::Preference preference);

 public Q_SLOTS:
  // The portal's SettingChanged signal (QtDBus reaches public slots only).
  void settingChanged(const QDBusMessage& message);

 private:
  void read();
  void readReply(QDBusPendingCallWatcher* watcher);
  void take(const QVariant& value);

  std::optional<Preference> preference_;
};
