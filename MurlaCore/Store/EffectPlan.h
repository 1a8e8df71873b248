#pragma once
// How a store carries out the effect of one reduction (shared by Store and TestStore):
//   cancel parts act at once; run parts are registered at once (so a later cancel in the same step
//   finds them) and launched after the step; send parts become the next actions to reduce, in order.
#include <deque>
#include <functional>
#include <utility>
#include <variant>
#include <vector>

#include "MurlaCore/Store/Effect.h"
#include "MurlaCore/Store/EffectTasks.h"

template <class Action>
class EffectPlan {
 public:
  // Receives an action sent by a running effect, on that effect's thread. The task tells whether the
  // effect was cancelled meanwhile; the receiver checks again before reducing.
  using Deliver = std::function<void(const EffectTasks::TaskPtr&, Action)>;

  // Takes one effect apart; its send parts are returned in order for immediate reduction. The tasks of
  // its run parts go to `owner` as well, when given.
  std::vector<Action> take(Effect<Action> effect, EffectTasks& tasks, const EffectHandle* owner = nullptr) {
    std::vector<Action> sends;
    for (auto& part : std::move(effect).takeParts()) {
      if (auto* send = std::get_if<typename Effect<Action>::Send>(&part)) {
        sends.push_back(std::move(send->action));
      } else if (auto* run = std::get_if<typename Effect<Action>::Run>(&part)) {
        auto task = tasks.prepare(run->id, run->cancelInFlight);
        if (owner) owner->add(task);
        launches_.emplace_back(std::move(task), std::move(run->body));
      } else {
        tasks.cancel(std::get<typename Effect<Action>::Cancel>(part).id);
      }
    }
    return sends;
  }

  // Starts every registered run that was not cancelled before the step ended.
  void launchAll(EffectTasks& tasks, const Deliver& deliver) {
    for (auto& [task, body] : launches_) {
      tasks.launch(task, [task = task, body = std::move(body), deliver](const TaskContext& taskContext) {
        std::weak_ptr<EffectTasks::Task> weakTask = task;
        EffectContext<Action> context(taskContext, [weakTask, deliver](Action action) {
          auto strong = weakTask.lock();
          if (!strong || EffectTasks::isCancelled(strong)) return;
          deliver(strong, std::move(action));
        });
        body(context);
      });
    }
    launches_.clear();
  }

 private:
  std::vector<std::pair<EffectTasks::TaskPtr, typename Effect<Action>::Body>> launches_;
};
