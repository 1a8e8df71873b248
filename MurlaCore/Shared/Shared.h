#pragma once
// Values shared by name between features and services. Every opening of a key gives the same value;
// readers get a full copy; writers mutate under the value's lock with withLock. A key may bind its value
// to storage (a JSON file): loaded on first use, written back after every change.
//
// Thread-safety: all members may be called from any thread. Observers run on the thread that made the
// change, after the lock is released.
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <typeindex>
#include <utility>

#include "MurlaCore/Shared/Subscription.h"

template <class T>
struct SharedKey {
  std::string name;
  std::function<T()> makeDefault = [] { return T{}; };
  // File binding (both empty for an in-memory value). load answers nothing when nothing is stored yet.
  std::function<std::optional<T>()> load;
  std::function<void(const T&)> save;
};

class SharedRegistry {
 public:
  // The process-wide registry, or the one a SharedRegistry::Scope installed.
  static SharedRegistry& current();

  // Installs a fresh, empty registry for its lifetime (tests).
  class Scope {
   public:
    Scope();
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

   private:
    std::shared_ptr<SharedRegistry> previous_;
  };

  template <class Box>
  std::shared_ptr<Box> box(const std::string& name, const std::function<std::shared_ptr<Box>()>& make) {
    std::lock_guard lock(mutex_);
    auto it = boxes_.find(name);
    if (it != boxes_.end()) {
      if (it->second.type != std::type_index(typeid(Box)))
        throw std::logic_error("shared key '" + name + "' was opened with two different value types");
      return std::static_pointer_cast<Box>(it->second.box);
    }
    auto made = make();
    boxes_.emplace(name, Entry{std::type_index(typeid(Box)), made});
    return made;
  }

 private:
  struct Entry {
    std::type_index type;
    std::shared_ptr<void> box;
  };
  std::mutex mutex_;
  std::map<std::string, Entry> boxes_;
};

template <class T>
class Shared {
 public:
  explicit Shared(const SharedKey<T>& key)
      : box_(SharedRegistry::current().box<Box>(key.name, [&] { return std::make_shared<Box>(key); })) {}

  T get() const {
    std::lock_guard lock(box_->mutex);
    box_->ensureLoaded();
    return box_->value;
  }

  // Runs f on the value under its lock without copying the value, and returns what f returns. For hot
  // paths that read a field or two; f must not keep a reference to the value.
  template <class F>
  auto read(F&& f) const -> decltype(f(std::declval<const T&>())) {
    std::lock_guard lock(box_->mutex);
    box_->ensureLoaded();
    return f(static_cast<const T&>(box_->value));
  }

  // Runs f on the value under its lock and returns what f returns. A change is saved and observers are
  // told when the value differs afterwards (or always, for types without ==).
  template <class F>
  auto withLock(F&& f) -> decltype(f(std::declval<T&>())) {
    using R = decltype(f(std::declval<T&>()));
    std::unique_lock lock(box_->mutex);
    box_->ensureLoaded();
    T before = box_->value;
    auto finish = [&] {
      bool changed = true;
      if constexpr (requires(const T& a, const T& b) { a == b; }) changed = !(before == box_->value);
      if (!changed) return;
      if (box_->save) box_->save(box_->value);
      T snapshot = box_->value;
      auto observers = box_->observers;
      lock.unlock();
      for (auto& [id, observer] : observers) observer(snapshot);
    };
    if constexpr (std::is_void_v<R>) {
      f(box_->value);
      finish();
    } else {
      R result = f(box_->value);
      finish();
      return result;
    }
  }

  void set(T value) {
    withLock([&](T& v) { v = std::move(value); });
  }

  // Calls observer with every new value. Keep the subscription alive as long as you want calls.
  [[nodiscard]] Subscription observe(std::function<void(const T&)> observer) {
    std::lock_guard lock(box_->mutex);
    const auto id = box_->nextObserver++;
    box_->observers.emplace(id, std::move(observer));
    std::weak_ptr<Box> weak = box_;
    return Subscription([weak, id] {
      if (auto box = weak.lock()) {
        std::lock_guard lock(box->mutex);
        box->observers.erase(id);
      }
    });
  }

 private:
  struct Box {
    explicit Box(const SharedKey<T>& key) : makeDefault(key.makeDefault), load(key.load), save(key.save) {}
    void ensureLoaded() {
      if (loaded) return;
      loaded = true;
      std::optional<T> stored;
      if (load) stored = load();
      value = stored ? std::move(*stored) : makeDefault();
    }
    std::mutex mutex;
    std::function<T()> makeDefault;
    std::function<std::optional<T>()> load;
    std::function<void(const T&)> save;
    bool loaded = false;
    T value{};
    std::map<std::uint64_t, std::function<void(const T&)>> observers;
    std::uint64_t nextObserver = 0;
  };
  std::shared_ptr<Box> box_;
};
