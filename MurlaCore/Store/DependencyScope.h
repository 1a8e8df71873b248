#pragma once
// The dependencies of the store whose reducer or effect is running on this thread. A reducer has no
// parameter for them (reduce(State&, const Action&)), so the store installs its container for the time
// of each reduction and of each effect body; outside of those currentDependencies() answers an empty
// container, whose client operations report "Unimplemented".
#include "MurlaCore/Shared/Dependencies.h"

const Dependencies& currentDependencies();

class DependencyScope {
 public:
  explicit DependencyScope(const Dependencies& dependencies);
  ~DependencyScope();
  DependencyScope(const DependencyScope&) = delete;
  DependencyScope& operator=(const DependencyScope&) = delete;

 private:
  const Dependencies* previous_;
};
