#pragma once
// Whether the PulseAudio server answers, kept current without asking it each time: a thread of the watch
// connects (PulseEventMonitor, a connection of its own), and the answer follows the connection from then
// on. A server that cannot be reached is tried again every retry interval.
//
// The callback is called with true once the server has answered, with false when it could not be reached
// or went away, and again at each change after that. It runs on a thread of the watch (never the one that
// made it), must return quickly and must not destroy the watch. After the destructor has returned it is
// never called again.
#include <chrono>
#include <functional>
#include <memory>

class PulseServerWatch {
 public:
  using Callback = std::function<void(bool answers)>;

  static std::unique_ptr<PulseServerWatch> start(Callback callback,
                                                 std::chrono::milliseconds retryInterval = std::chrono::seconds(1));
  ~PulseServerWatch();
  PulseServerWatch(const PulseServerWatch&) = delete;
  PulseServerWatch& operator=(const PulseServerWatch&) = delete;

  struct State;

 private:
  explicit PulseServerWatch(std::shared_ptr<State> state);
  std::shared_ptr<State> state_;
};
