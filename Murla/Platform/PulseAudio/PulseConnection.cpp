/*
 * Turns libpulse's asynchronous calls into blocking ones with a time limit. A caller takes the
 * loop lock, starts an operation and sleeps in waitUntil; the loop thread runs the callbacks,
 * which signal, and the caller then checks its condition again. connect and await both wait this
 * way, so both notice a finished request, a failed context and a passed deadline. The destructor
 * also cleans up after a connect that failed halfway.
 */
#include "Murla/Platform/PulseAudio/PulseConnection.h"

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/operation.h>
#include <pulse/proplist.h>
#include <pulse/subscribe.h>
#include <pulse/thread-mainloop.h>
#include <pulse/timeval.h>

#include <functional>
#include <optional>
#include <string>

namespace {
// Carries no state itself: it only wakes the waiter, which reads the context's state again.
void contextStateChanged(pa_context*, void* userdata) {
  pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(userdata), 0);
}

// Lives on the stack of waitUntil. The timer that points to it is freed there with the lock held,
// so the loop thread cannot reach it after the return.
struct TimedWait {
  pa_threaded_mainloop* mainloop;
  bool timedOut = false;
};

void waitTimedOut(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* userdata) {
  auto* wait = static_cast<TimedWait*>(userdata);
  wait->timedOut = true;
  pa_threaded_mainloop_signal(wait->mainloop, 0);
}
}  // namespace

std::expected<std::shared_ptr<PulseConnection>, PulseError> PulseConnection::connect(
    std::string_view clientName, std::chrono::milliseconds timeout, std::string_view loopName) {
  // Owned from the start, so each early return below runs the destructor, which accepts a missing
  // context or loop.
  std::shared_ptr<PulseConnection> connection(new PulseConnection());
  connection->mainloop_ = pa_threaded_mainloop_new();
  if (!connection->mainloop_) return std::unexpected(PulseError{0, "cannot create the PulseAudio main loop"});
  pa_threaded_mainloop_set_name(connection->mainloop_, std::string(loopName).c_str());

  pa_proplist* properties = pa_proplist_new();
  pa_proplist_sets(properties, PA_PROP_APPLICATION_NAME, std::string(clientName).c_str());
  pa_proplist_sets(properties, PA_PROP_APPLICATION_ID, "com.quarlen.murla");
  connection->context_ =
      pa_context_new_with_proplist(pa_threaded_mainloop_get_api(connection->mainloop_), nullptr, properties);
  pa_proplist_free(properties);
  if (!connection->context_) return std::unexpected(PulseError{0, "cannot create the PulseAudio context"});
  pa_context_set_state_callback(connection->context_, contextStateChanged, connection->mainloop_);

  // The loop thread does not run yet, so nothing up to here needs the lock. NOAUTOSPAWN makes an
  // absent server a failure and keeps libpulse from starting one.
  if (pa_context_connect(connection->context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
    return std::unexpected(connection->lastError());
  if (pa_threaded_mainloop_start(connection->mainloop_) < 0)
    return std::unexpected(PulseError{0, "cannot start the PulseAudio main loop"});

  // Declared after connection and so released before it. On a failure the destructor then stops
  // the loop without holding the lock, which pa_threaded_mainloop_stop requires.
  Lock lock(*connection);
  const auto context = connection->context_;
  if (auto failure = connection->waitUntil([context] { return pa_context_get_state(context) == PA_CONTEXT_READY; },
                                           timeout))
    return std::unexpected(*failure);
  return connection;
}

std::optional<PulseError> PulseConnection::waitUntil(const std::function<bool()>& done,
                                                     std::chrono::milliseconds timeout) const {
  // A server that stops answering (stopped, hung) must not hold the caller forever.
  TimedWait wait{mainloop_};
  pa_mainloop_api* api = pa_threaded_mainloop_get_api(mainloop_);
  struct timeval deadline;
  // Milliseconds become microseconds: 5000 ms gives a deadline 5,000,000 us from now.
  pa_timeval_add(pa_gettimeofday(&deadline), static_cast<pa_usec_t>(timeout.count()) * PA_USEC_PER_MSEC);
  pa_time_event* timer = api->time_new(api, &deadline, waitTimedOut, &wait);
  std::optional<PulseError> failure;
  // A wake-up may come from any signal on this loop, so the condition is checked again each time.
  // done() comes first: a result that arrives together with the time-out still counts as success.
  while (!done()) {
    if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context_))) {
      failure = lastError();
      break;
    }
    if (wait.timedOut) {
      failure = PulseError{PA_ERR_TIMEOUT, "the PulseAudio server did not answer in time"};
      break;
    }
    // Gives up the lock while asleep, so the loop thread can run callbacks, and holds it again on
    // return.
    pa_threaded_mainloop_wait(mainloop_);
  }
  api->time_free(timer);
  return failure;
}

PulseConnection::~PulseConnection() {
  // Joins the loop thread, so the steps after it need no lock. The caller must not hold the lock
  // here.
  if (mainloop_) pa_threaded_mainloop_stop(mainloop_);
  if (context_) {
    // Disconnecting changes the state and would call the state callback, whose userdata may
    // already be gone, so the callbacks are removed first.
    pa_context_set_state_callback(context_, nullptr, nullptr);
    pa_context_set_subscribe_callback(context_, nullptr, nullptr);
    pa_context_disconnect(context_);
    pa_context_unref(context_);
  }
  // Freed last because the context uses this loop's API until it is released.
  if (mainloop_) pa_threaded_mainloop_free(mainloop_);
}

bool PulseConnection::isReady() const {
  Lock lock(*this);
  return pa_context_get_state(context_) == PA_CONTEXT_READY;
}

PulseError PulseConnection::lastError() const {
  int code = context_ ? pa_context_errno(context_) : PA_ERR_INTERNAL;
  // A context can be down without an error code. The replacement keeps a failure from carrying
  // PA_OK, whose text would read as success.
  if (code == PA_OK) code = PA_ERR_CONNECTIONTERMINATED;
  return PulseError{code, pa_strerror(code)};
}

PulseConnection::Lock::Lock(const PulseConnection& connection) : mainloop_(connection.mainloop_) {
  pa_threaded_mainloop_lock(mainloop_);
}

PulseConnection::Lock::~Lock() { pa_threaded_mainloop_unlock(mainloop_); }

std::expected<void, PulseError> PulseConnection::await(pa_operation* operation,
                                                      std::chrono::milliseconds timeout) const {
  if (!operation) return std::unexpected(lastError());
  auto failure =
      waitUntil([operation] { return pa_operation_get_state(operation) != PA_OPERATION_RUNNING; }, timeout);
  // An operation can also end by being cancelled, as happens when the context goes down, and that
  // is no success.
  if (!failure && pa_operation_get_state(operation) != PA_OPERATION_DONE) failure = lastError();
  // Cancelling makes sure the operation's callback is never called after this returns.
  if (pa_operation_get_state(operation) == PA_OPERATION_RUNNING) pa_operation_cancel(operation);
  pa_operation_unref(operation);
  if (failure) {
    // Comes after the operation was cancelled and released. The state callback runs during this
    // call, on the calling thread.
    if (failure->code == PA_ERR_TIMEOUT) pa_context_disconnect(context_);  // no longer to be trusted
    return std::unexpected(*failure);
  }
  return {};
}

// The 0 means that the signalling callback does not wait for a waiter to take notice.
void PulseConnection::signal() const { pa_threaded_mainloop_signal(mainloop_, 0); }
