/*
 * Translates libpulse's subscription events into PulseDeviceEvent callbacks and keeps the
 * subscription alive across server restarts. attach connects, stores the current defaults and
 * subscribes; after that the loop thread does the reporting. When the context fails, stateChanged
 * reports the loss and wakes the reconnecting thread, which drops the old connection and repeats
 * attach until it works. The two threads hand over through the lost and stopping flags, guarded by
 * the mutex.
 */
#include "Murla/Platform/PulseAudio/PulseEventMonitor.h"

#include <pulse/context.h>
#include <pulse/introspect.h>
#include <pulse/subscribe.h>
#include <pulse/thread-mainloop.h>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

// libpulse callbacks and the reconnecting thread hold its plain address, so it must stay in place
// and outlive both.
struct PulseEventMonitor::State {
  Callback callback;
  std::chrono::milliseconds retryInterval;

  // Replaced by the reconnecting thread only while no loop thread runs.
  std::shared_ptr<PulseConnection> connection;
  pa_threaded_mainloop* mainloop = nullptr;  // what callbacks signal
  // Touched by the loop thread only (with the loop locked).
  std::string defaultSource;
  std::string defaultSink;
  // Tells the first answer on a connection, which only sets the starting point, from later ones
  // that can be changes.
  bool knowsDefaults = false;
  bool lostReported = false;

  // Guards lost and stopping only. It is never held while callback runs or while a connection is
  // made or dropped.
  std::mutex mutex;
  std::condition_variable wake;
  bool lost = false;
  bool stopping = false;
  std::thread reconnecting;
};

namespace {
using State = PulseEventMonitor::State;

// Compares the server's defaults with the stored ones. If the source goes from "a" to "b" and the
// sink stays "s", only defaultSourceChanged is reported. The first answer after a connect is
// stored silently.
void defaultsAnswered(pa_context*, const pa_server_info* info, void* userdata) {
  auto* state = static_cast<State*>(userdata);
  if (!info) return;
  std::string source = info->default_source_name ? info->default_source_name : "";
  std::string sink = info->default_sink_name ? info->default_sink_name : "";
  // Read before the flag is set below, or the first answer would pass for a change.
  bool reported = state->knowsDefaults;
  bool sourceChanged = source != state->defaultSource;
  bool sinkChanged = sink != state->defaultSink;
  state->defaultSource = std::move(source);
  state->defaultSink = std::move(sink);
  state->knowsDefaults = true;
  if (!reported) {
    // attach waits for the first answer only; later requests come from eventArrived, where nobody
    // waits.
    pa_threaded_mainloop_signal(state->mainloop, 0);
    return;
  }
  if (sourceChanged) state->callback(PulseDeviceEvent::defaultSourceChanged);
  if (sinkChanged) state->callback(PulseDeviceEvent::defaultSinkChanged);
}

void eventArrived(pa_context* context, pa_subscription_event_type_t type, uint32_t, void* userdata) {
  auto* state = static_cast<State*>(userdata);
  auto facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
  auto kind = type & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
  if (facility == PA_SUBSCRIPTION_EVENT_SERVER) {
    // The event does not say what changed, so the defaults are asked for again. The unref drops
    // only our reference; the request goes on.
    if (pa_operation* op = pa_context_get_server_info(context, defaultsAnswered, state)) pa_operation_unref(op);
    return;
  }
  // Must stay below the server branch, because a new default arrives as a change event too.
  if (kind == PA_SUBSCRIPTION_EVENT_CHANGE) return;  // volume, mute, ports: not a device change
  bool added = kind == PA_SUBSCRIPTION_EVENT_NEW;
  if (facility == PA_SUBSCRIPTION_EVENT_SOURCE)
    state->callback(added ? PulseDeviceEvent::sourceAdded : PulseDeviceEvent::sourceRemoved);
  else if (facility == PA_SUBSCRIPTION_EVENT_SINK)
    state->callback(added ? PulseDeviceEvent::sinkAdded : PulseDeviceEvent::sinkRemoved);
}

void stateChanged(pa_context* context, void* userdata) {
  auto* state = static_cast<State*>(userdata);
  pa_threaded_mainloop_signal(state->mainloop, 0);
  // The state can turn bad more than once, from failed to terminated for example; the flag keeps
  // it to one report per connection.
  if (PA_CONTEXT_IS_GOOD(pa_context_get_state(context)) || state->lostReported) return;
  state->lostReported = true;
  // Called before lost is set, so the reconnecting thread cannot report serverBack ahead of this
  // serverLost.
  state->callback(PulseDeviceEvent::serverLost);
  {
    std::lock_guard lock(state->mutex);
    state->lost = true;
  }
  state->wake.notify_all();
}

void subscribed(pa_context*, int, void* userdata) {
  pa_threaded_mainloop_signal(static_cast<State*>(userdata)->mainloop, 0);
}

// Connects, learns the defaults and subscribes to the events.
std::expected<void, PulseError> attach(State& state) {
  auto connection = PulseConnection::connect("Murla device monitor");
  if (!connection) return std::unexpected(connection.error());
  state.connection = *connection;
  // Set before the callbacks are registered, since they signal through it.
  state.mainloop = state.connection->mainloop();
  state.knowsDefaults = false;
  state.lostReported = false;
  const PulseConnection& c = *state.connection;
  PulseConnection::Lock lock(c);
  pa_context_set_subscribe_callback(c.context(), eventArrived, &state);
  // Replaces the callback that connect installed, so it has to signal as well, or the waits below
  // would not notice a lost server at once.
  pa_context_set_state_callback(c.context(), stateChanged, &state);
  // Asked before subscribing, so the first server event already has defaults to compare with.
  if (auto done = c.await(pa_context_get_server_info(c.context(), defaultsAnswered, &state)); !done)
    return std::unexpected(done.error());
  auto mask = static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SOURCE | PA_SUBSCRIPTION_MASK_SINK |
                                                  PA_SUBSCRIPTION_MASK_SERVER);
  if (auto done = c.await(pa_context_subscribe(c.context(), mask, subscribed, &state)); !done)
    return std::unexpected(done.error());
  return {};
}

// After the server went away: connects again, every retryInterval, until it answers or the monitor stops.
void reconnectWhenLost(State& state) {
  std::unique_lock lock(state.mutex);
  for (;;) {
    state.wake.wait(lock, [&] { return state.lost || state.stopping; });
    if (state.stopping) return;
    // Released because the reset joins the loop thread, which may be waiting for this mutex in
    // stateChanged; holding it would deadlock.
    lock.unlock();
    state.connection.reset();  // stops the old loop thread
    for (;;) {
      if (attach(state)) break;
      state.connection.reset();  // a half-made connection: stop its loop
      lock.lock();
      // Only a stop ends this wait early. With an interval of 1000 ms a failed try is followed by
      // a second's pause, then the next try.
      if (state.wake.wait_for(lock, state.retryInterval, [&] { return state.stopping; })) return;
      lock.unlock();
    }
    lock.lock();
    state.lost = false;
    lock.unlock();
    state.callback(PulseDeviceEvent::serverBack);
    lock.lock();
  }
}
}  // namespace

std::expected<std::unique_ptr<PulseEventMonitor>, PulseError> PulseEventMonitor::start(
    Callback callback, std::chrono::milliseconds retryInterval) {
  auto state = std::make_unique<State>();
  state->callback = std::move(callback);
  state->retryInterval = retryInterval;
  // Runs on the caller's thread, so a monitor that is returned has already subscribed.
  if (auto attached = attach(*state); !attached) {
    state->connection.reset();  // its loop stops before the rest of the state goes
    return std::unexpected(attached.error());
  }
  // Moving the unique_ptr into the monitor leaves the State where it is, so this pointer stays
  // good.
  State* raw = state.get();
  state->reconnecting = std::thread([raw] { reconnectWhenLost(*raw); });
  return std::unique_ptr<PulseEventMonitor>(new PulseEventMonitor(std::move(state)));
}

PulseEventMonitor::PulseEventMonitor(std::unique_ptr<State> state) : state_(std::move(state)) {}

PulseEventMonitor::~PulseEventMonitor() {
  {
    std::lock_guard lock(state_->mutex);
    // Set under the mutex, so the thread cannot miss it between checking the flag and going to
    // sleep.
    state_->stopping = true;
  }
  state_->wake.notify_all();
  // Joined before the connection is dropped, since this thread replaces the connection. A connect
  // in progress is waited for.
  state_->reconnecting.join();
  // The connection stops its loop thread before anything of the state goes away.
  state_->connection.reset();
}
