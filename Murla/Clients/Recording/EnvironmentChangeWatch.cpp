/*
 * Merges bursts of changes into one handler call by replacing a sleeping thread at each schedule.
 * Scheduling and the final hand-over both run as executor tasks, where the generation number
 * decides whether a finished sleep still counts.
 */
#include "Murla/Clients/Recording/EnvironmentChangeWatch.h"

#include <chrono>

#include "MurlaCore/Logging/MurlaLog.h"

void EnvironmentChangeWatch::start(const decltype(RecordingEnvironment::observeEnvironmentChanges)& observe,
                                   std::function<void(const std::string& reason)> changed) {
  if (isObservingSystemChanges_) return;
  isObservingSystemChanges_ = true;
  if (observe) environmentObservation_ = observe(std::move(changed));
  MurlaLog::recording().notice("Installed recording environment observers");
}

void EnvironmentChangeWatch::stop() {
  if (!isObservingSystemChanges_) return;
  isObservingSystemChanges_ = false;
  // stopDebounce cannot recall a task the sleeper has already posted; the raised generation makes
  // that task do nothing.
  ++environmentChangeGeneration_;
  stopDebounce();
  environmentObservation_.cancel();
}

void EnvironmentChangeWatch::shutdown() {
  // Event sources first: nothing may post to the executor once it is gone.
  environmentObservation_.cancel();
  stopDebounce();
}

void EnvironmentChangeWatch::stopDebounce() {
  if (environmentChangeDebounce_.joinable()) {
    environmentChangeDebounce_.request_stop();
    environmentChangeDebounce_.join();
  }
}

void EnvironmentChangeWatch::schedule(std::string reason, bool force) {
  executor_.post([this, reason = std::move(reason), force] {
    if (!isObservingSystemChanges_) return;  // stopped: nothing restarts any more
    stopDebounce();
    const auto generation = ++environmentChangeGeneration_;
    environmentChangeDebounce_ = std::jthread([this, reason, force, generation](std::stop_token stop) {
      if (!clock_.sleep(std::chrono::milliseconds(250), stop)) return;
      executor_.post([this, reason, force, generation] {
        // Two changes 100 ms apart get, say, generations 1 and 2; only 2 can match here, so the
        // handler runs once, with the second reason.
        if (generation == environmentChangeGeneration_) handler_(reason, force);
      });
    });
  });
}
