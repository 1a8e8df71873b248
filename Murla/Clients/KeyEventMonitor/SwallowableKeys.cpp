#include "Murla/Clients/KeyEventMonitor/SwallowableKeys.h"

void SwallowableKeys::setToken(KeyEventMonitorToken token) {
  {
    std::lock_guard lock(mutex_);
    token_ = std::move(token);
  }
  update();
}

void SwallowableKeys::update() {
  std::lock_guard lock(mutex_);
  if (!token_) return;
  auto keys = compute_();
  if (keys == named_) return;
  named_ = keys;
  token_->setSwallowableKeys(std::move(keys));
}
