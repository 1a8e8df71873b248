#pragma once
// SHA-256 over data that arrives in pieces (libcrypto underneath), for checking downloads against the
// digest a model repository lists. One value per stream; not shared between threads.
#include <memory>
#include <string>
#include <string_view>

class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(Sha256&&) noexcept;
  Sha256& operator=(Sha256&&) noexcept;

  void update(std::string_view bytes);
  // Lower-case hexadecimal digest of everything given since construction or the last reset. The value
  // starts over afterwards.
  std::string hexDigest();
  void reset();

  static std::string of(std::string_view bytes);
  // Whether `text` is 64 hexadecimal digits (either case).
  static bool isHexDigest(std::string_view text);

 private:
  struct Context;
  std::unique_ptr<Context> context_;
};
