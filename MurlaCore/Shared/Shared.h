#pragma once
// Values shared by name between features and services. Every opening of a key gives the same value;
// readers get a full copy; writers mutate under the value's lock with withLock. A value lives in memory:
// nothing under its lock touches a disk except the load on first use. A key may bind its value to storage
// (Storage/JSONFileBinding.h): `load` reads it on first use, and `attach` gives it a companion (a file
// writer) that observes the value and stores it on a thread of its own, after the lock is released.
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

// What a key's companion gets of the value. get copies it under its lock, and may be called for the
// companion's whole life, its destructor included (the value outlives its companion); observe is for the
// attach call.
template <class T>
struct SharedAccess {
  std::function<T()> get;
  std::function<Subscription(std::function<void(const T&)>)> observe;
};

template <class T>
struct SharedKey {
  std::string name;
  std::function<T()> makeDefault = [] { return T{}; };
  // Storage (both empty for an in-memory value). load runs under the value's lock on first use and answers
  // nothing when nothing is stored yet. attach runs once, when the value is first opened, and answers the
  // companion that the value owns from then on.
  std::function<std::optional<T>()> load;
  std::function<std::shared_ptr<void>(const SharedAccess<T>&)> attach;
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
      : box_(SharedRegistry::current().box<Box>(key.name, [&] { return Box::make(key); })) {}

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

  // Runs f on the value under its lock and returns what f returns. Observers (a file writer among them)
  // are told when the value differs afterwards (or always, for types without ==).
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
    return Box::observe(box_, std::move(observer));
  }

 private:
  struct Box {
    explicit Box(const SharedKey<T>& key) : makeDefault(key.makeDefault), load(key.load) {}
    static std::shared_ptr<Box> make(const SharedKey<T>& key) {
      auto box = std::make_shared<Box>(key);
      if (key.attach) {
        // The companion lives inside the box, so a plain pointer to the box stays valid for it.
        Box* self = box.get();
        std::weak_ptr<Box> weak = box;
        box->companion = key.attach(SharedAccess<T>{
            [self] {
              std::lock_guard lock(self->mutex);
              self->ensureLoaded();
              return self->value;
            },
            [weak](std::function<void(const T&)> observer) { return observe(weak.lock(), std::move(observer)); }});
      }
      return box;
    }
    static Subscription observe(const std::shared_ptr<Box>& box, std::function<void(const T&)> observer) {
      std::lock_guard lock(box->mutex);
      const auto id = box->nextObserver++;
      box->observers.emplace(id, std::move(observer));
      std::weak_ptr<Box> weak = box;
      return Subscription([weak, id] {
        if (auto box = weak.lock()) {
          std::lock_guard lock(box->mutex);
          box->observers.erase(id);
        }
      });
    }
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
    bool loaded = false;
    T value{};
    std::map<std::uint64_t, std::function<void(const T&)>> observers;
    std::uint64_t nextObserver = 0;
    // Last, so that it goes first: while the companion finishes (a writer's last write), the value is still here.
    std::shared_ptr<void> companion;
  };
  std::shared_ptr<Box> box_;
};
