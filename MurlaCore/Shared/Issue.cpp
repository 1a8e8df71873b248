/*
 * Passes issue messages to one process-wide handler, or to the error log while none is set.
 */
#include "MurlaCore/Shared/Issue.h"

#include <mutex>
#include <utility>

#include "MurlaCore/Logging/MurlaLog.h"

namespace {
std::mutex handlerMutex;
Issue::Handler currentHandler;
}  // namespace

namespace Issue {

Handler setHandler(Handler handler) {
  std::lock_guard lock(handlerMutex);
  return std::exchange(currentHandler, std::move(handler));
}

void report(const std::string& message) {
  Handler handler;
  {
    // The handler is copied under the lock and called after its release, so it may itself call
    // report or setHandler without deadlock.
    std::lock_guard lock(handlerMutex);
    handler = currentHandler;
  }
  if (handler) handler(message);
  else MurlaLog::app().error("Issue: %{public}s", message);
}

}  // namespace Issue
