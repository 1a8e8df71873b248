/*
 * Keeps a per-thread pointer to the installed container.
 */
#include "MurlaCore/Store/DependencyScope.h"

namespace {
thread_local const Dependencies* current = nullptr;
}

const Dependencies& currentDependencies() {
  static const Dependencies empty;
  return current ? *current : empty;
}

// Remembering the previous pointer lets scopes nest; the container must outlive the scope.
DependencyScope::DependencyScope(const Dependencies& dependencies) : previous_(current) {
  current = &dependencies;
}

DependencyScope::~DependencyScope() { current = previous_; }
