#pragma once
// The main thread as the store sees it: a queue of jobs run one at a time, in the order posted.
// post() may be called from any thread and never blocks on the job. The application posts to Qt's event
// loop (Murla/Platform/MainThread/QtMainExecutor.h); tests use ManualExecutor (TestSupport/ManualExecutor.h)
// and run the jobs themselves.
#include <functional>

class MainExecutor {
 public:
  virtual ~MainExecutor() = default;
  virtual void post(std::function<void()> job) = 0;
};
