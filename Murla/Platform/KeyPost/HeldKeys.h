#pragma once
// The keys held down on the keyboards as the key tap reads them, for a key poster that cannot ask the
// system (uinput: the compositor keeps the keyboard state to itself). The tap writes the whole set after
// every change; the poster reads it before it posts. Empty while no tap runs, so a reader cannot tell
// "nothing held" from "nobody knows" and posts as before.
//
// Thread-safe: the tap's event thread writes, any thread reads.
#include <mutex>
#include <vector>

class HeldKeys {
 public:
  void set(std::vector<int> codes) {
    std::lock_guard lock(mutex_);
    codes_ = std::move(codes);
  }
  // Linux input key codes, each once.
  std::vector<int> codes() const {
    std::lock_guard lock(mutex_);
    return codes_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<int> codes_;
};
