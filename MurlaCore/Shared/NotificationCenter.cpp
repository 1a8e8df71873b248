/*
 * Keeps observers in a multimap by name behind one mutex. Posting copies the matching callbacks
 * out and runs them unlocked, while a subscription holds only a weak link to the set, so it may
 * outlive the centre.
 */
#include "MurlaCore/Shared/NotificationCenter.h"

#include <vector>

void NotificationCenter::post(std::string_view name) const {
  std::vector<std::function<void()>> calls;
  {
    std::lock_guard lock(observers_->mutex);
    auto [first, last] = observers_->byName.equal_range(name);
    for (auto it = first; it != last; ++it) calls.push_back(it->second.second);
  }
  // With the mutex released, an observer may itself post, observe or cancel without deadlock.
  for (auto& call : calls) call();
}

Subscription NotificationCenter::observe(std::string_view name, std::function<void()> observer) const {
  std::lock_guard lock(observers_->mutex);
  const auto id = observers_->next++;
  observers_->byName.emplace(std::string(name), std::make_pair(id, std::move(observer)));
  std::weak_ptr<Observers> weak = observers_;
  return Subscription([weak, key = std::string(name), id] {
    auto observers = weak.lock();
    if (!observers) return;
    std::lock_guard lock(observers->mutex);
    auto [first, last] = observers->byName.equal_range(key);
    // Observers can share a name, so the id picks the one to erase.
    for (auto it = first; it != last; ++it)
      if (it->second.first == id) {
        observers->byName.erase(it);
        return;
      }
  });
}
