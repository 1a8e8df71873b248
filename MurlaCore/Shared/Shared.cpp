/*
 * Holds the process-wide registry pointer, which a Scope swaps for an empty registry and later
 * puts back, all under one mutex.
 */
#include "MurlaCore/Shared/Shared.h"

namespace {
std::mutex currentMutex;
std::shared_ptr<SharedRegistry>& currentRegistry() {
  static std::shared_ptr<SharedRegistry> registry = std::make_shared<SharedRegistry>();
  return registry;
}
}  // namespace

SharedRegistry& SharedRegistry::current() {
  std::lock_guard lock(currentMutex);
  return *currentRegistry();
}

SharedRegistry::Scope::Scope() {
  std::lock_guard lock(currentMutex);
  previous_ = std::exchange(currentRegistry(), std::make_shared<SharedRegistry>());
}

SharedRegistry::Scope::~Scope() {
  std::lock_guard lock(currentMutex);
  // Scopes must end in reverse order of creation, since each restores the registry it found.
  currentRegistry() = std::move(previous_);
}
