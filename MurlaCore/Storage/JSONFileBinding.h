#pragma once
// Binds a shared value to a JSON file: the value is read from the file on first use (under the value's
// lock), and a FileWriter of its own (FileWriter.h) observes the value and replaces the file atomically after
// changes, on the writer's thread, with the value as it is then: the caller that changed the value never
// waits for the disk, and a burst of changes is written once or twice. Whoever needs the file itself
// up to date (quit, a test reading the file, another process about to read it) calls
// FileWriter::flushAll() first. A crash loses at most the changes of the write in flight, never the file.
//
// A file that exists but cannot be read or decoded is never overwritten: it is moved aside to
// "<name>.corrupt-<time>" (logged as an error) and the value starts from its default. Should even the move
// fail, the binding stops writing for the rest of the run, so the file stays as the user left it.
//
// Thread-safety: read and reject run under the shared value's lock, write on the writer's thread; the
// binding needs no lock of its own.
#include <atomic>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "MurlaCore/Logging/MurlaLog.h"
#include "MurlaCore/Shared/Shared.h"
#include "MurlaCore/Storage/FileWriter.h"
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

// The companion a file-bound value owns: its writer and the observation that feeds it.
struct WriterOfValue {
  std::unique_ptr<FileWriter> writer;
  Subscription observing;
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
  key.attach = [binding, encode = std::move(encode)](const SharedAccess<T>& value) -> std::shared_ptr<void> {
    // The copy is taken on the writer's thread under the value's lock; encoding and writing happen after it.
    auto companion = std::make_shared<WriterOfValue>();
    companion->writer = std::make_unique<FileWriter>(
        binding->file().filename().string(), [get = value.get, encode] { return JSONCoding::serialize(encode(get())); },
        [binding](const std::string& text) { binding->write(text); });
    companion->observing = value.observe([writer = companion->writer.get()](const T&) { writer->changed(); });
    return companion;
  };
  return key;
}

}  // namespace Storage
