#pragma once
// The recording service's watch on the audio environment: it observes the environment's events and
// debounces them together with the service's own (a capture stream that changed under it). Events are
// collected for 0.25 s; then the last one is handed to the handler once, on the service's executor.
// Once stopped, nothing more is handed over, and a start after that watches again.
//
// Thread-safety: schedule may be called from any thread; start and stop only on the executor.
// shutdown (from the owner's destructor, before the executor goes) ends the observation and the
// debounce so that nothing posts to the executor any more.
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

#include "Murla/Clients/Recording/RecordingEnvironment.h"
#include "MurlaCore/Shared/SerialExecutor.h"
#include "MurlaCore/Shared/Subscription.h"
#include "MurlaCore/Store/Clock.h"

class EnvironmentChangeWatch {
 public:
  using Handler = std::function<void(const std::string& reason, bool force)>;

  // `clock` is read at each debounce and must outlive the watch.
  EnvironmentChangeWatch(SerialExecutor& executor, const Clock& clock, Handler handler)
      : executor_(executor), clock_(clock), handler_(std::move(handler)) {}

  // Starts observing with the environment's observer (an empty one observes nothing); `changed` is what
  // the observer calls.
  void start(const decltype(RecordingEnvironment::observeEnvironmentChanges)& observe,
             std::function<void(const std::string& reason)> changed);
  void stop();
  bool isWatching() const { return isObservingSystemChanges_; }
  void schedule(std::string reason, bool force);
  void shutdown();

 private:
  void stopDebounce();

  SerialExecutor& executor_;
  const Clock& clock_;
  Handler handler_;
  bool isObservingSystemChanges_ = false;
  Subscription environmentObservation_;
  std::jthread environmentChangeDebounce_;
  std::uint64_t environmentChangeGeneration_ = 0;
};
