#pragma once
// A shared library opened by its soname when first needed, so that a program does not load it (and
// everything it depends on) at start for a facility it may never use. The library is opened with
// RTLD_LOCAL: its symbols are reached only through bind(). It is never closed: libraries opened this way
// (libcurl, OpenSSL, the speech engines' libraries) keep threads and global state that do not survive an
// unload, and each is opened once per process. Thread-safe as dlopen and dlsym are.
//
// LibraryOnUse is what the facilities use: it opens one library once per process, binds each function
// the facility calls, logs a failure once and keeps the result, a library that cannot be opened being a
// typed error that names it (never an exception).
#include <dlfcn.h>

#include <atomic>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

class Logger;

// A library that could not be opened, or that lacks a function asked for.
struct SharedLibraryError {
  std::string library;  // the soname asked for
  std::string symbol;   // the missing function; empty when the library itself could not be opened
  std::string reason;   // the loader's description of why it could not be opened

  // "the library libcurl.so.4 could not be opened (cannot open shared object file: No such file or
  // directory)", or "the library libcurl.so.4 has no function curl_url".
  std::string message() const;
  bool operator==(const SharedLibraryError&) const = default;
};

class SharedLibrary {
 public:
  explicit SharedLibrary(const char* soname);

  // Sets `function` to the library's symbol `name`, or to nullptr when it is missing (which error() then
  // reports). `Function` is the declared type of the function (decltype of the real header's declaration),
  // so that calls through it are checked as direct calls are.
  template <class Function>
  void bind(Function*& function, const char* name) {
    function = handle_ ? reinterpret_cast<Function*>(::dlsym(handle_, name)) : nullptr;
    if (handle_ && !function && !error_) error_ = SharedLibraryError{soname_, name, {}};
  }

  // Nothing while the library is open and every bound symbol was found; else the first failure.
  const std::optional<SharedLibraryError>& error() const { return error_; }
  bool ok() const { return !error_; }

 private:
  std::string soname_;
  void* handle_ = nullptr;
  std::optional<SharedLibraryError> error_;
};

// While it lives, a LibraryOnUse answers with another library (see LibraryOnUse::replaceWith).
class LibraryReplacement {
 public:
  LibraryReplacement(std::shared_ptr<const void> replacement, std::function<void()> restore)
      : replacement_(std::move(replacement)), restore_(std::move(restore)) {}
  ~LibraryReplacement() {
    if (restore_) restore_();
  }
  LibraryReplacement(LibraryReplacement&& other) noexcept
      : replacement_(std::move(other.replacement_)), restore_(std::exchange(other.restore_, nullptr)) {}
  LibraryReplacement& operator=(LibraryReplacement&&) = delete;
  LibraryReplacement(const LibraryReplacement&) = delete;
  LibraryReplacement& operator=(const LibraryReplacement&) = delete;

 private:
  std::shared_ptr<const void> replacement_;
  std::function<void()> restore_;
};

// The functions of one library (a struct of function pointers), opened on the first get(), from any
// thread, and kept for the life of the process. `bind` binds every member; `ready`, when given, runs once
// after every function was found (the library's own global set-up). A failure is logged once, as
// "<feature> is not available: <what failed>" on `log`, and get() answers it from then on.
template <class Functions>
class LibraryOnUse {
 public:
  using Result = std::expected<Functions, SharedLibraryError>;
  struct Description {
    std::string soname;
    std::string feature;  // what does not work without the library ("HTTP", "SHA-256")
    const Logger& (*log)();
    std::function<void(SharedLibrary&, Functions&)> bind;
    std::function<void(const Functions&)> ready = {};
  };

  explicit LibraryOnUse(Description description) : description_(std::move(description)) {}
  LibraryOnUse(const LibraryOnUse&) = delete;
  LibraryOnUse& operator=(const LibraryOnUse&) = delete;

  const Result& get() const {
    if (const auto* replacement = replacement_.load(std::memory_order_acquire)) return replacement->get();
    std::call_once(opened_, [this] { result_.emplace(open()); });
    return *result_;
  }
  const std::string& soname() const { return description_.soname; }

  // Answers as the library `soname` would instead, opened anew, until the result ends: for a test of
  // what the facility does when its library is missing. The facility must be idle when either happens.
  [[nodiscard]] LibraryReplacement replaceWith(std::string soname) {
    Description description = description_;
    description.soname = std::move(soname);
    auto replacement = std::make_shared<const LibraryOnUse>(std::move(description));
    replacement_.store(replacement.get(), std::memory_order_release);
    return LibraryReplacement(replacement, [this] { replacement_.store(nullptr, std::memory_order_release); });
  }

 private:
  Result open() const;

  Description description_;
  mutable std::once_flag opened_;
  mutable std::optional<Result> result_;
  std::atomic<const LibraryOnUse*> replacement_{nullptr};
};

// Logs a library's failure for LibraryOnUse (kept out of this header's includes).
void logUnavailableLibrary(const Logger& log, const std::string& feature, const SharedLibraryError& error);

template <class Functions>
typename LibraryOnUse<Functions>::Result LibraryOnUse<Functions>::open() const {
  SharedLibrary library(description_.soname.c_str());
  Functions functions;
  description_.bind(library, functions);
  if (const auto& error = library.error()) {
    logUnavailableLibrary(description_.log(), description_.feature, *error);
    return std::unexpected(*error);
  }
  if (description_.ready) description_.ready(functions);
  return functions;
}
