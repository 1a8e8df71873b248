#pragma once
// SHA-256 over data that arrives in pieces (libcrypto underneath), for checking downloads against the
// digest a model repository lists. One value per stream; not shared between threads.
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "Murla/Platform/SharedLibrary/SharedLibrary.h"

class Sha256 {
 public:
  // A new digest; fails, naming the library, when libcrypto cannot be opened: nothing could be checked
  // then, and a caller fails rather than accept data unchecked.
  static std::expected<Sha256, SharedLibraryError> make();
  ~Sha256();
  Sha256(Sha256&&) noexcept;
  Sha256& operator=(Sha256&&) noexcept;

  void update(std::string_view bytes);
  // Lower-case hexadecimal digest of everything given since construction or the last reset. The value
  // starts over afterwards.
  std::string hexDigest();
  void reset();

  static std::expected<std::string, SharedLibraryError> of(std::string_view bytes);
  // Whether `text` is 64 hexadecimal digits (either case).
  static bool isHexDigest(std::string_view text);

  // Digests made while the result lives open the library `soname` instead (a test of a missing libcrypto).
  [[nodiscard]] static LibraryReplacement replaceLibrary(std::string soname);

 private:
  struct Context;
  explicit Sha256(std::unique_ptr<Context> context);
  std::unique_ptr<Context> context_;
};
