#pragma once
// Internal notifications by name, without data, between parts of the application that don't know each
// other (the settings tell the application shell to apply the dock/tray mode again, for one).
//
// post() calls every observer of that name at once, on the posting thread, in the order they registered;
// observers registered or removed during a post take effect from the next one.
//
// A centre is a handle: its copies share one set of observers. The application registers its centre in
// the dependencies, where posters and observers read it (a test registers one of its own); dependencies
// that never had one answer a spare centre shared by all of them.
//
// Thread-safety: every member may be called from any thread.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "MurlaCore/Shared/Subscription.h"

namespace Notifications {
// Posted on the main thread by the settings each time "showDockIcon" was set (after it is stored); the
// application shell then applies the mode again from the setting.
inline constexpr std::string_view updateAppMode = "UpdateAppMode";
}  // namespace Notifications

class NotificationCenter {
 public:
  void post(std::string_view name) const;
  // Calls observer for every post of name until the subscription ends.
  [[nodiscard]] Subscription observe(std::string_view name, std::function<void()> observer) const;

 private:
  struct Observers {
    std::mutex mutex;
    std::multimap<std::string, std::pair<std::uint64_t, std::function<void()>>, std::less<>> byName;
    std::uint64_t next = 0;
  };
  std::shared_ptr<Observers> observers_ = std::make_shared<Observers>();
};
