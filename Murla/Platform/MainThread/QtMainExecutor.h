#pragma once
// The store's main thread in the application: jobs are queued to the Qt event loop of the thread that
// owns the QApplication and run there in the order posted. post() may be called from any thread.
// Jobs posted after the executor is destroyed, or while no event loop runs, wait or are dropped with
// their context object, never run on another thread.
#include <QObject>

#include "MurlaCore/Store/MainExecutor.h"

class QtMainExecutor final : public MainExecutor {
 public:
  // context: an object living on the main thread (the application object by default).
  explicit QtMainExecutor(QObject* context = nullptr);
  ~QtMainExecutor() override;

  void post(std::function<void()> job) override;

 private:
  QObject* context_;
};
