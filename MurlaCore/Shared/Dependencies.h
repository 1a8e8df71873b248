#pragma once
// The dependency container: one value per client record type. Features read their clients from it and
// never construct them. The application registers the live values at start; tests register only what a
// test needs. Reading a type that was never set answers a default-constructed record, whose operations
// report "Unimplemented" when called.
//
// Copies are cheap (values are shared); a copy with a few values overridden serves one effect or test.
#include <memory>
#include <typeindex>
#include <unordered_map>
#include <utility>

class Dependencies {
 public:
  template <class T>
  void set(T value) {
    values_[std::type_index(typeid(T))] = std::make_shared<const T>(std::move(value));
  }

  template <class T>
  const T& get() const {
    auto it = values_.find(std::type_index(typeid(T)));
    if (it != values_.end()) return *std::static_pointer_cast<const T>(it->second);
    static const T unimplemented{};
    return unimplemented;
  }

  template <class T>
  bool has() const {
    return values_.contains(std::type_index(typeid(T)));
  }

 private:
  std::unordered_map<std::type_index, std::shared_ptr<const void>> values_;
};
