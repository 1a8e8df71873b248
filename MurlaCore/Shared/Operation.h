#pragma once
// One operation of a client record. A client record is a struct of Operation members named after the
// service's operations:
//
//   struct SoundEffectsClient {
//     Operation<void(SoundEffect)> play{"SoundEffectsClient.play"};
//   };
//
// Calling an operation that was never set reports "Unimplemented: 'SoundEffectsClient.play'" as an issue
// (a test failure under test) and returns a default-constructed result, so a record built without a
// member stays usable. An operation answering std::expected<T, E> whose error type offers
// `static E unimplemented(std::string_view operationName)` fails with that error instead, so that an
// unset operation is never taken for a success.
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "MurlaCore/Shared/Issue.h"

template <class Signature>
class Operation;

template <class R, class... Args>
class Operation<R(Args...)> {
 public:
  explicit Operation(const char* name) : name_(name) {}
  Operation(const char* name, std::function<R(Args...)> body) : name_(name), body_(std::move(body)) {}

  Operation& operator=(std::function<R(Args...)> body) {
    body_ = std::move(body);
    return *this;
  }

  R operator()(Args... args) const {
    if (!body_) {
      Issue::report(std::string("Unimplemented: '") + name_ + "'");
      if constexpr (requires { R(std::unexpect, R::error_type::unimplemented(std::string_view(name_))); }) {
        return R(std::unexpect, R::error_type::unimplemented(std::string_view(name_)));
      } else if constexpr (!std::is_void_v<R>) {
        return R{};
      } else {
        return;
      }
    }
    return body_(std::forward<Args>(args)...);
  }

  bool isImplemented() const { return static_cast<bool>(body_); }
  const char* name() const { return name_; }

 private:
  const char* name_;
  std::function<R(Args...)> body_;
};
