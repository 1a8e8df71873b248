#pragma once
// The running effects of one store: one thread per effect body, registered under its identifier until
// it returns. Store and TestStore share it; features never see it.
//
// A task is prepared (registered, so that a cancel in the same reduction finds it) and launched later,
// once the reduction and the actions it sent at once are done; a task cancelled in between never runs.
// The destructor cancels every task and joins its thread, so a body must return soon after its stop
// token fires (blocking client calls take the token for that reason).
//
// Thread-safety: prepare, launch, cancel and cancelAll are called on the store's thread; the counters
// and isCancelled from any thread.
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>
#include <vector>

#include "MurlaCore/Shared/Dependencies.h"
#include "MurlaCore/Store/Effect.h"

class EffectTasks {
 public:
  struct Task {
    std::stop_source stop;
    std::optional<CancelKey> id;
    std::thread thread;
    std::atomic<bool> finished{false};
  };
  using TaskPtr = std::shared_ptr<Task>;

  explicit EffectTasks(Dependencies dependencies);
  ~EffectTasks();
  EffectTasks(const EffectTasks&) = delete;
  EffectTasks& operator=(const EffectTasks&) = delete;

  TaskPtr prepare(std::optional<CancelKey> id, bool cancelInFlight);
  void launch(const TaskPtr& task, std::function<void(const TaskContext&)> body);
  void cancel(const CancelKey& id);
  void cancelAll();
  static bool isCancelled(const TaskPtr& task) { return task->stop.stop_requested(); }

  const Dependencies& dependencies() const { return dependencies_; }

  // Tasks prepared or running and not yet finished.
  std::size_t active() const;
  // Of those, the ones asked to stop (still winding down).
  std::size_t stopping() const;
  // Of those, the ones blocked in waitUntilCancelled().
  std::size_t waitingForCancellation() const;
  // Called from any thread whenever a task finishes or starts or stops waiting for cancellation.
  void setObserver(std::function<void()> observer);

 private:
  class Context;
  void reapFinished();
  void notify() const;

  Dependencies dependencies_;
  mutable std::mutex mutex_;
  std::vector<TaskPtr> tasks_;
  mutable std::atomic<std::size_t> waiting_{0};
  std::function<void()> observer_;
};

// The effects one send started, with those of the actions it sent at once: cancelling the handle stops
// them all (as a cancel by identifier would), also those registered after the cancel. A view keeps the
// handle of a long-running effect it started (a window's task) and cancels it when it goes. Copies share
// one list; cheap; thread-safe; harmless after the store is gone.
class EffectHandle {
 public:
  EffectHandle() : list_(std::make_shared<List>()) {}

  void cancel() const {
    std::lock_guard lock(list_->mutex);
    list_->cancelled = true;
    for (auto& weak : list_->tasks)
      if (auto task = weak.lock()) task->stop.request_stop();
  }
  void add(const EffectTasks::TaskPtr& task) const {
    std::lock_guard lock(list_->mutex);
    if (list_->cancelled) task->stop.request_stop();
    list_->tasks.push_back(task);
  }

 private:
  struct List {
    std::mutex mutex;
    std::vector<std::weak_ptr<EffectTasks::Task>> tasks;
    bool cancelled = false;
  };
  std::shared_ptr<List> list_;
};
