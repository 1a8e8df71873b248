#pragma once
// One connection to the PulseAudio server (also served by PipeWire's pulse server) on a libpulse
// threaded main loop of its own. Every libpulse call on the context must be made with the loop locked
// (PulseConnection::Lock) unless it is made from a libpulse callback, which already runs on the loop
// thread with the lock held.
//
// Thread-safety: connect, the destructor, await and waitUntil may be called from any thread except the
// loop thread; a callback of this connection must never destroy it. The server is the one named by
// PULSE_SERVER, else libpulse's default.
#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

struct pa_context;
struct pa_operation;
struct pa_threaded_mainloop;

struct PulseError {
  int code = 0;  // libpulse's PA_ERR_* value, 0 when the failure is ours
  std::string message;
};

class PulseConnection {
 public:
  // Connects and waits until the context is ready or has failed; a server that does not answer within
  // the time-out counts as failed. The loop's thread is named loopName (seen in debuggers and profilers).
  static std::expected<std::shared_ptr<PulseConnection>, PulseError> connect(
      std::string_view clientName, std::chrono::milliseconds timeout = std::chrono::seconds(5),
      std::string_view loopName = "murla-pulse");

  ~PulseConnection();
  PulseConnection(const PulseConnection&) = delete;
  PulseConnection& operator=(const PulseConnection&) = delete;

  pa_threaded_mainloop* mainloop() const { return mainloop_; }
  pa_context* context() const { return context_; }

  // Whether the context is still connected (false once the server went away).
  bool isReady() const;
  // libpulse's text for the context's last error.
  PulseError lastError() const;

  // Holds the loop lock for its lifetime.
  class Lock {
   public:
    explicit Lock(const PulseConnection& connection);
    ~Lock();
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

   private:
    pa_threaded_mainloop* mainloop_;
  };

  // Waits, with the loop locked by the caller, until the operation has finished, the context has failed
  // or the time-out has passed. Callbacks of the operation must call signal(). Takes over the operation
  // (unrefs it, and cancels it when it did not finish, so its callback is not called afterwards); a null
  // operation reports the context's error. A server that did not answer in time is disconnected from
  // (isReady() is false afterwards).
  std::expected<void, PulseError> await(pa_operation* operation,
                                        std::chrono::milliseconds timeout = std::chrono::seconds(3)) const;

  // With the loop locked by the caller: waits until done() holds, the context has failed (its error) or
  // the time-out has passed (PA_ERR_TIMEOUT). done() is checked first, before any waiting; whatever done()
  // waits for must be followed by signal() (a stream's state callback, for one).
  std::optional<PulseError> waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) const;

  // Wakes await (and any other waiter); for callbacks, which run with the lock held.
  void signal() const;

 private:
  PulseConnection() = default;

  pa_threaded_mainloop* mainloop_ = nullptr;
  pa_context* context_ = nullptr;
};
