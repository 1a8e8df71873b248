#pragma once
// Binds a shared value to a JSON file: the value is read from the file on first use and written back,
// atomically, after every change.
//
// A file that exists but cannot be read or decoded is never overwritten: it is moved aside to
// "<name>.corrupt-<time>" (logged as an error) and the value starts from its default. Should even the move
// fail, the binding stops writing for the rest of the run, so the file stays as the user left it.
//
// Thread-safety: the shared value calls load and save under its own lock; the binding needs no other.
#include <atomic>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "MurlaCore/Logging/MurlaLog.h"
#include "MurlaCore/Shared/Shared.h"
#include "MurlaCore/Storage/JSONCoding.h"

namespace Storage {

class JSONFileBinding {
 public:
  JSONFileBinding(std::filesystem::path file, Logger log);

  const std::filesystem::path& file() const { return file_; }
  // The stored text, or nothing when no file exists or it could not be read (then it was set aside).
  std::optional<std::string> read();
  // The stored text could not be decoded: moves the file aside so that no later write replaces it.
  void reject(const std::string& reason);
  // Replaces the file atomically; failures are logged.
  void write(const std::string& text);

 private:
  void setAside(const std::string& reason);

  std::filesystem::path file_;
  Logger log_;
  std::atomic<bool> writable_{true};
};

template <class T>
SharedKey<T> jsonFileKey(std::string name, std::filesystem::path file, std::function<T()> makeDefault,
                         std::function<std::expected<T, DecodingError>(const JSON&)> decode,
                         std::function<JSON(const T&)> encode, Logger log) {
  auto binding = std::make_shared<JSONFileBinding>(std::move(file), std::move(log));
  SharedKey<T> key{std::move(name), std::move(makeDefault)};
  key.load = [binding, decode = std::move(decode)]() -> std::optional<T> {
    auto text = binding->read();
    if (!text) return std::nullopt;
    auto json = JSONCoding::parse(*text);
    if (!json) {
      binding->reject(json.error().message);
      return std::nullopt;
    }
    auto value = decode(*json);
    if (!value) {
      binding->reject(value.error().message);
      return std::nullopt;
    }
    return std::move(*value);
  };
  key.save = [binding, encode = std::move(encode)](const T& value) {
    binding->write(JSONCoding::serialize(encode(value)));
  };
  return key;
}

}  // namespace Storage
