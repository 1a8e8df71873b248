#pragma once
// A key tap for tests: permissions set by the test, events delivered by the test as the event thread
// would deliver them, and a record of starts and stops.
#include <atomic>
#include <mutex>
#include <optional>

#include "Murla/Platform/Keys/KeyMonitor.h"

class FakeKeyMonitor final : public KeyMonitor {
 public:
  std::atomic<bool> observe = true;
  std::atomic<bool> post = true;
  std::atomic<bool> failStart = false;
  std::atomic<bool> final = false;  // what answersAreFinal answers while both permissions are granted

  std::string_view backendName() const override { return "fake"; }
  bool canObserveKeys() override { return observe; }
  bool canPostKeys() override { return post; }
  bool answersAreFinal() override { return final && observe && post; }
  bool start(Callback callback) override {
    std::lock_guard lock(mutex_);
    if (failStart) return false;
    callback_ = std::move(callback);
    ++starts_;
    return true;
  }
  void stop() override {
    std::lock_guard lock(mutex_);
    callback_ = nullptr;
    ++stops_;
  }
  void setSwallowableKeys(std::vector<HotKey> chords) override {
    std::lock_guard lock(mutex_);
    swallowable_ = std::move(chords);
  }

  // The callback's answer (true: swallowed), or none while no tap is installed.
  std::optional<bool> send(const TapEvent& event) {
    Callback callback;
    {
      std::lock_guard lock(mutex_);
      callback = callback_;
    }
    if (!callback) return std::nullopt;
    return callback(event);
  }
  bool running() const {
    std::lock_guard lock(mutex_);
    return static_cast<bool>(callback_);
  }
  int starts() const {
    std::lock_guard lock(mutex_);
    return starts_;
  }
  std::vector<HotKey> swallowable() const {
    std::lock_guard lock(mutex_);
    return swallowable_;
  }

 private:
  mutable std::mutex mutex_;
  Callback callback_;
  int starts_ = 0;
  int stops_ = 0;
  std::vector<HotKey> swallowable_;
};
