#include "Murla/Platform/SharedLibrary/SharedLibrary.h"

#include <string_view>

#include "MurlaCore/Logging/MurlaLog.h"

std::string SharedLibraryError::message() const {
  if (!symbol.empty()) return "the library " + library + " has no function " + symbol;
  // The loader's text usually starts with the name again: "libx.so.1: cannot open shared object file…".
  std::string_view why = reason;
  if (const std::string prefix = library + ": "; why.starts_with(prefix)) why.remove_prefix(prefix.size());
  std::string text = "the library " + library + " could not be opened";
  if (!why.empty()) text += " (" + std::string(why) + ")";
  return text;
}

SharedLibrary::SharedLibrary(const char* soname) : soname_(soname) {
  // Every symbol resolved now: a missing one fails here, with its name, rather than at some later call.
  handle_ = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  if (!handle_) {
    const char* reason = ::dlerror();
    error_ = SharedLibraryError{soname_, {}, reason ? reason : ""};
  }
}

void logUnavailableLibrary(const Logger& log, const std::string& feature, const SharedLibraryError& error) {
  log.error("%{public}s is not available: %{public}s", feature, error.message());
}
