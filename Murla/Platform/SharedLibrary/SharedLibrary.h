#pragma once
// A shared library opened by its soname when first needed, so that a program does not load it (and
// everything it depends on) at start for a facility it may never use. The library is opened with
// RTLD_LOCAL: its symbols are reached only through bind(). It is never closed: libraries opened this way
// (libcurl, OpenSSL, the speech engines' libraries) keep threads and global state that do not survive an
// unload, and each is opened once per process. Thread-safe as dlopen and dlsym are.
#include <dlfcn.h>

#include <string>

class SharedLibrary {
 public:
  explicit SharedLibrary(const char* soname);

  // Sets `function` to the library's symbol `name`, or to nullptr when it is missing (which error() then
  // reports). `Function` is the declared type of the function (decltype of the real header's declaration),
  // so that calls through it are checked as direct calls are.
  template <class Function>
  void bind(Function*& function, const char* name) {
    function = handle_ ? reinterpret_cast<Function*>(::dlsym(handle_, name)) : nullptr;
    if (handle_ && !function && error_.empty()) error_ = std::string(soname_) + " has no symbol " + name;
  }

  // Empty while the library is open and every bound symbol was found; else what failed, for a log line.
  const std::string& error() const { return error_; }
  bool ok() const { return error_.empty(); }

 private:
  const char* soname_;
  void* handle_ = nullptr;
  std::string error_;
};
