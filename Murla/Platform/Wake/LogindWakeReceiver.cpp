#include "Murla/Platform/Wake/LogindWakeReceiver.h"

void LogindWakeReceiver::detach() {
  std::lock_guard lock(mutex_);
  woke_ = nullptr;
}

void LogindWakeReceiver::prepareForSleep(bool starting) {
  if (starting) return;  // going to sleep: nothing to do yet
  std::lock_guard lock(mutex_);
  if (woke_) woke_();
}
