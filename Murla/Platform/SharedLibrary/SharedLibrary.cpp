#include "Murla/Platform/SharedLibrary/SharedLibrary.h"

SharedLibrary::SharedLibrary(const char* soname) : soname_(soname) {
  // Every symbol resolved now: a missing one fails here, with its name, rather than at some later call.
  handle_ = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  if (!handle_) {
    const char* reason = ::dlerror();
    error_ = reason ? reason : std::string("cannot open ") + soname;
  }
}
