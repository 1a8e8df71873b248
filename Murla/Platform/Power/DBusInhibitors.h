#pragma once
// The two D-Bus back ends of SleepInhibitor. Each takes the connection to use (the session bus and the
// system bus in the application; private buses in tests).
#include <QDBusConnection>

#include "Murla/Platform/Power/SleepInhibitor.h"

// org.freedesktop.ScreenSaver.Inhibit(application, reason) -> cookie; UnInhibit(cookie) releases.
class ScreenSaverInhibitor final : public SleepInhibitor {
 public:
  explicit ScreenSaverInhibitor(QDBusConnection bus);
  std::string_view serviceName() const override { return "org.freedesktop.ScreenSaver"; }
  std::expected<std::unique_ptr<SleepHold>, InhibitFailure> inhibit(const std::string& reason) override;

 private:
  QDBusConnection bus_;
};

// org.freedesktop.login1.Manager.Inhibit("idle", who, why, "block") -> a file descriptor; the inhibition
// lasts while it is open.
class LogindInhibitor final : public SleepInhibitor {
 public:
  explicit LogindInhibitor(QDBusConnection bus);
  std::string_view serviceName() const override { return "org.freedesktop.login1"; }
  std::expected<std::unique_ptr<SleepHold>, InhibitFailure> inhibit(const std::string& reason) override;

 private:
  QDBusConnection bus_;
};
