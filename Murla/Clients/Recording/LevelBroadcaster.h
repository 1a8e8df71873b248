#pragma once
// Hands every level to every current subscriber. Levels published while nobody subscribes are dropped.
//
// Thread-safety: all members may be called from any thread. Handlers run on the publishing thread; once
// a subscription's cancel() has returned, its handler is not running and will not run again (a handler
// may end its own subscription).
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include "Murla/Clients/Recording/RecordingClient.h"
#include "MurlaCore/Shared/Subscription.h"

class LevelBroadcaster {
 public:
  LevelBroadcaster() : core_(std::make_shared<Core>()) {}

  Subscription subscribe(RecordingClient::LevelHandler handler) {
    std::lock_guard lock(core_->mutex);
    const auto id = core_->next++;
    core_->handlers.emplace(id, std::make_shared<RecordingClient::LevelHandler>(std::move(handler)));
    return Subscription([weak = std::weak_ptr<Core>(core_), id] {
      if (auto core = weak.lock()) {
        std::lock_guard lock(core->mutex);
        core->handlers.erase(id);
      }
    });
  }

  void publish(const Meter& meter) const {
    std::lock_guard lock(core_->mutex);
    auto handlers = core_->handlers;  // a handler may unsubscribe while we walk the list
    for (auto& [id, handler] : handlers)
      if (core_->handlers.contains(id)) (*handler)(meter);
  }

 private:
  struct Core {
    // Recursive: held while handlers run, so that cancelling waits for a running handler, and a handler
    // can still cancel itself.
    std::recursive_mutex mutex;
    std::map<std::uint64_t, std::shared_ptr<RecordingClient::LevelHandler>> handlers;
    std::uint64_t next = 0;
  };
  std::shared_ptr<Core> core_;
};
