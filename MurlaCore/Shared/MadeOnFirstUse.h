#pragma once
// A long-lived object made the first time something needs it, on that caller's thread, or earlier by
// make() (from a thread that has time for it, so that the first use does not wait). Made once, whichever
// comes first; a caller that asks while another makes it waits for that one. The maker is let go once it
// has made the object. Thread-safe.
#include <functional>
#include <memory>
#include <mutex>
#include <utility>

template <class T>
class MadeOnFirstUse {
 public:
  explicit MadeOnFirstUse(std::function<std::shared_ptr<T>()> maker) : maker_(std::move(maker)) {}
  MadeOnFirstUse(const MadeOnFirstUse&) = delete;
  MadeOnFirstUse& operator=(const MadeOnFirstUse&) = delete;

  // The object, made now if it was not yet (null when the maker made none).
  const std::shared_ptr<T>& get() {
    std::call_once(made_, [this] { object_ = std::exchange(maker_, nullptr)(); });
    return object_;
  }
  void make() { get(); }
  T* operator->() { return get().get(); }
  T& operator*() { return *get(); }

 private:
  std::once_flag made_;
  std::function<std::shared_ptr<T>()> maker_;
  std::shared_ptr<T> object_;
};
