#pragma once
// Keeps the keys a handler may swallow current with the monitor: `update` works them out again and names
// them through the handler's token only when they changed. Callers run `update` whenever something the
// keys depend on changes (a shared value's observer, a gesture starting or ending), from any thread;
// until the token is set, updates do nothing.
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "Murla/Clients/KeyEventMonitor/KeyEventMonitorClient.h"

class SwallowableKeys {
 public:
  using Compute = std::function<std::vector<HotKey>()>;

  explicit SwallowableKeys(Compute compute) : compute_(std::move(compute)) {}

  // Takes the handler's token and names the current keys through it.
  void setToken(KeyEventMonitorToken token);
  void update();

 private:
  Compute compute_;
  std::mutex mutex_;
  std::optional<KeyEventMonitorToken> token_;
  std::optional<std::vector<HotKey>> named_;
};
