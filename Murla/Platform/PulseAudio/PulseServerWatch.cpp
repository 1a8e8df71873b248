/*
 * Reports whether the server answers, from a thread that first tries to start a PulseEventMonitor
 * until one succeeds. From then on the monitor does the reconnecting itself: its serverLost and
 * serverBack become false and true, and the thread only sleeps until the stop.
 */
#include "Murla/Platform/PulseAudio/PulseServerWatch.h"

#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "Murla/Platform/PulseAudio/PulseEventMonitor.h"

struct PulseServerWatch::State {
  Callback callback;
  std::chrono::milliseconds retryInterval;
  std::mutex mutex;
  std::condition_variable wake;
  bool stopping = false;
  std::thread thread;

  // Waits for the stop, at most for limit when one is given; true once stopping.
  bool waitForStop(std::optional<std::chrono::milliseconds> limit) {
    std::unique_lock lock(mutex);
    if (!limit) {
      wake.wait(lock, [&] { return stopping; });
      return true;
    }
    // Checks the flag before sleeping, so an earlier stop returns true at once. Otherwise false
    // after the limit means it is time for another try.
    return wake.wait_for(lock, *limit, [&] { return stopping; });
  }

  // Each failed try reports false, so a server absent for three tries gives false three times
  // before the first true.
  void run() {
    for (;;) {
      auto monitor = PulseEventMonitor::start([this](PulseDeviceEvent event) {
        if (event == PulseDeviceEvent::serverLost) callback(false);
        if (event == PulseDeviceEvent::serverBack) callback(true);
      }, retryInterval);
      if (monitor) {
        callback(true);
        // The monitor is a local of this loop, so the thread must stay here for as long as events
        // are wanted.
        waitForStop(std::nullopt);
        return;  // the monitor stops its callbacks as it goes
      }
      callback(false);
      if (waitForStop(retryInterval)) return;
    }
  }
};

std::unique_ptr<PulseServerWatch> PulseServerWatch::start(Callback callback, std::chrono::milliseconds retryInterval) {
  auto state = std::make_shared<State>();
  state->callback = std::move(callback);
  state->retryInterval = retryInterval;
  state->thread = std::thread([state = state.get()] { state->run(); });
  return std::unique_ptr<PulseServerWatch>(new PulseServerWatch(std::move(state)));
}

PulseServerWatch::PulseServerWatch(std::shared_ptr<State> state) : state_(std::move(state)) {}

PulseServerWatch::~PulseServerWatch() {
  {
    std::lock_guard lock(state_->mutex);
    state_->stopping = true;
  }
  state_->wake.notify_all();
  // The thread destroys its monitor before it ends, so after this join no callback can run and the
  // State may go.
  state_->thread.join();
}
