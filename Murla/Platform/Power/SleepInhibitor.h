#pragma once
// Keeping the display awake through a desktop service. inhibit() asks for one hold named by a reason;
// the hold lasts until the returned object is destroyed, which releases it (and waits for the service
// to take note). Back ends: ScreenSaverInhibitor (org.freedesktop.ScreenSaver on the session bus) and
// LogindInhibitor (logind's idle inhibitor on the system bus).
//
// Blocking calls, usable from any thread that is not the Qt main thread while it is needed by a
// service in the same process. Nothing throws.
#include <expected>
#include <memory>
#include <string>
#include <string_view>

class SleepHold {
 public:
  virtual ~SleepHold() = default;
};

enum class InhibitFailure {
  absent,   // no such service on the bus (or no bus): try another back end
  refused,  // the service answered with an error
};

class SleepInhibitor {
 public:
  virtual ~SleepInhibitor() = default;
  // For the log.
  virtual std::string_view serviceName() const = 0;
  virtual std::expected<std::unique_ptr<SleepHold>, InhibitFailure> inhibit(const std::string& reason) = 0;
};
