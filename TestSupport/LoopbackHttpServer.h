#pragma once
// The HTTP server under the fakes of our peers (cpp-httplib, link Murla::httplib): bound to a free port
// on 127.0.0.1 (or another loopback address given to start(), for a second host) and listening on a thread of its own from start() until stop() or its end. Routes are
// added to routes() before start().
//
// ReplyGate holds a fake's replies until released, for time-out and cancellation tests without fixed
// sleeps: a handler calls pass(), which waits while the gate is held.
#include <httplib.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

class LoopbackHttpServer {
 public:
  LoopbackHttpServer() = default;
  ~LoopbackHttpServer() { stop(); }
  LoopbackHttpServer(const LoopbackHttpServer&) = delete;
  LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

  httplib::Server& routes() { return server_; }

  void start(std::string host = "127.0.0.1") {
    host_ = std::move(host);
    port_ = server_.bind_to_any_port(host_);
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::yield();
  }
  // Stops listening and waits for the handlers running now; a held gate must be opened first.
  void stop() {
    if (!thread_.joinable()) return;
    server_.stop();
    thread_.join();
  }

  int port() const { return port_; }
  // "http://127.0.0.1:<port>"
  std::string base() const { return "http://" + host_ + ":" + std::to_string(port_); }

 private:
  httplib::Server server_;
  std::string host_ = "127.0.0.1";
  int port_ = 0;
  std::thread thread_;
};

class ReplyGate {
 public:
  void hold() {
    std::lock_guard lock(mutex_);
    hold_ = true;
  }
  void release() {
    std::lock_guard lock(mutex_);
    hold_ = false;
    changed_.notify_all();
  }
  // Waits until `count` replies are being held. Blocks the calling thread: only for checks started
  // without an event loop to serve.
  void waitUntilHeld(int count = 1) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return held_ >= count; });
  }
  bool isHolding() const {
    std::lock_guard lock(mutex_);
    return held_ > 0;
  }
  // In a handler: returns at once while the gate is open, else when it is released.
  void pass() {
    std::unique_lock lock(mutex_);
    if (!hold_) return;
    ++held_;
    changed_.notify_all();
    changed_.wait(lock, [&] { return !hold_; });
    --held_;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool hold_ = false;
  int held_ = 0;
};
