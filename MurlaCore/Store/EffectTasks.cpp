/*
 * Runs each launched effect body on its own thread and keeps its task in a list until it is reaped
 * or the owner is destroyed. prepare registers a task before launch starts it, so a cancel in
 * between still finds it. Cancelling only requests a stop; the thread ends when its body returns.
 * One mutex guards the list and the observer, which is told when a task finishes or a wait for
 * cancellation begins or ends.
 */
#include "MurlaCore/Store/EffectTasks.h"

#include <algorithm>
#include <condition_variable>
#include <utility>

#include "MurlaCore/Shared/Issue.h"
#include "MurlaCore/Store/Clock.h"
#include "MurlaCore/Store/DependencyScope.h"

class EffectTasks::Context final : public TaskContext {
 public:
  Context(const EffectTasks& owner, std::stop_token stop) : owner_(owner), stop_(std::move(stop)) {}

  std::stop_token stopToken() const override { return stop_; }

  bool sleep(std::chrono::nanoseconds duration) const override {
    const auto& clock = owner_.dependencies().get<Clock>();
    if (!clock.sleep.isImplemented()) {
      // Without a clock a sleeping loop would spin; report it once and stay put until cancelled.
      Issue::report("Unimplemented: 'Clock.sleep'");
      waitUntilCancelled();
      return false;
    }
    return clock.sleep(duration, stop_);
  }

  void waitUntilCancelled() const override {
    // Counted before notifying, so an observer that reads waitingForCancellation already sees this
    // task.
    owner_.waiting_.fetch_add(1);
    owner_.notify();
    std::mutex mutex;
    std::condition_variable_any never;
    std::unique_lock lock(mutex);
    // Nothing signals this condition variable and the predicate stays false, so only a stop
    // request ends the wait, at once if it was already made.
    never.wait(lock, stop_, [] { return false; });
    owner_.waiting_.fetch_sub(1);
    owner_.notify();
  }

  const Dependencies& dependencies() const override { return owner_.dependencies(); }

 private:
  const EffectTasks& owner_;
  std::stop_token stop_;
};

EffectTasks::EffectTasks(Dependencies dependencies) : dependencies_(std::move(dependencies)) {}

// The stop requests come first, or joining a body that waits for cancellation would block forever.
// The joins happen without the mutex because finishing threads need it in notify.
EffectTasks::~EffectTasks() {
  cancelAll();
  std::vector<TaskPtr> tasks;
  {
    std::lock_guard lock(mutex_);
    tasks.swap(tasks_);
  }
  for (auto& task : tasks)
    if (task->thread.joinable()) task->thread.join();
}

EffectTasks::TaskPtr EffectTasks::prepare(std::optional<CancelKey> id, bool cancelInFlight) {
  reapFinished();
  // Must precede the registration below, or the new task would be stopped along with the older
  // ones under its id.
  if (id && cancelInFlight) cancel(*id);
  auto task = std::make_shared<Task>();
  task->id = id;
  std::lock_guard lock(mutex_);
  tasks_.push_back(task);
  return task;
}

void EffectTasks::launch(const TaskPtr& task, std::function<void(const TaskContext&)> body) {
  // A task cancelled before launch never gets a thread. Marking it finished takes it out of
  // active() and lets reapFinished drop it.
  if (isCancelled(task)) {
    task->finished = true;
    notify();
    return;
  }
  task->thread = std::thread([this, task, body = std::move(body)]() mutable {
    {
      DependencyScope scope(dependencies_);
      Context context(*this, task->stop.get_token());
      body(context);
      body = nullptr;  // release what the body captured before the task counts as finished
    }
    // Set before notify, so an observer that calls active() no longer counts this task.
    task->finished = true;
    notify();
  });
}

void EffectTasks::cancel(const CancelKey& id) {
  std::lock_guard lock(mutex_);
  // A task without an id matches no key, so only cancelAll reaches it.
  for (auto& task : tasks_)
    if (task->id == id) task->stop.request_stop();
}

void EffectTasks::cancelAll() {
  std::lock_guard lock(mutex_);
  for (auto& task : tasks_) task->stop.request_stop();
}

std::size_t EffectTasks::active() const {
  std::lock_guard lock(mutex_);
  return static_cast<std::size_t>(
      std::count_if(tasks_.begin(), tasks_.end(), [](const TaskPtr& t) { return !t->finished; }));
}

std::size_t EffectTasks::stopping() const {
  std::lock_guard lock(mutex_);
  return static_cast<std::size_t>(std::count_if(tasks_.begin(), tasks_.end(), [](const TaskPtr& t) {
    return !t->finished && t->stop.stop_requested();
  }));
}

std::size_t EffectTasks::waitingForCancellation() const { return waiting_.load(); }

void EffectTasks::setObserver(std::function<void()> observer) {
  std::lock_guard lock(mutex_);
  observer_ = std::move(observer);
}

// Finished tasks leave the list under the lock but are joined outside it: a thread sets `finished`
// before its last notify, which still needs the mutex.
void EffectTasks::reapFinished() {
  std::vector<TaskPtr> finished;
  {
    std::lock_guard lock(mutex_);
    auto split = std::stable_partition(tasks_.begin(), tasks_.end(), [](const TaskPtr& t) { return !t->finished; });
    finished.assign(split, tasks_.end());
    tasks_.erase(split, tasks_.end());
  }
  for (auto& task : finished)
    if (task->thread.joinable()) task->thread.join();
}

// Calling a copy with the mutex released lets the observer use methods that lock it, such as
// active().
void EffectTasks::notify() const {
  std::function<void()> observer;
  {
    std::lock_guard lock(mutex_);
    observer = observer_;
  }
  if (observer) observer();
}
