#include "Murla/Platform/Http/Sha256.h"

#include <openssl/evp.h>

#include <optional>
#include <stdexcept>

#include "Murla/Platform/SharedLibrary/SharedLibrary.h"
#include "MurlaCore/Logging/MurlaLog.h"

namespace {

// OpenSSL's digest functions, from libcrypto opened when the first digest is made: only downloads check
// digests, and nothing else loads libcrypto at start.
struct Crypto {
  decltype(&::EVP_MD_CTX_new) mdContextNew = nullptr;
  decltype(&::EVP_MD_CTX_free) mdContextFree = nullptr;
  decltype(&::EVP_sha256) sha256 = nullptr;
  decltype(&::EVP_DigestInit_ex) digestInit = nullptr;
  decltype(&::EVP_DigestUpdate) digestUpdate = nullptr;
  decltype(&::EVP_DigestFinal_ex) digestFinal = nullptr;
};

std::optional<Crypto> openCrypto() {
  SharedLibrary library(MURLA_SONAME_CRYPTO);
  Crypto crypto;
  library.bind(crypto.mdContextNew, "EVP_MD_CTX_new");
  library.bind(crypto.mdContextFree, "EVP_MD_CTX_free");
  library.bind(crypto.sha256, "EVP_sha256");
  library.bind(crypto.digestInit, "EVP_DigestInit_ex");
  library.bind(crypto.digestUpdate, "EVP_DigestUpdate");
  library.bind(crypto.digestFinal, "EVP_DigestFinal_ex");
  if (!library.ok()) {
    MurlaLog::app().error("SHA-256 is not available: %{public}s", library.error().c_str());
    return std::nullopt;
  }
  return crypto;
}

// Throws when the library is missing: without a digest nothing could be checked, and failing beats
// accepting a download unchecked.
const Crypto& crypto() {
  static const std::optional<Crypto> library = openCrypto();
  if (!library) throw std::runtime_error("SHA-256 is not available");
  return *library;
}

}  // namespace

struct Sha256::Context {
  struct Deleter {
    void operator()(EVP_MD_CTX* context) const { crypto().mdContextFree(context); }
  };
  std::unique_ptr<EVP_MD_CTX, Deleter> md{crypto().mdContextNew()};
};

Sha256::Sha256() : context_(std::make_unique<Context>()) {
  // Without a context or a digest nothing could be checked: failing here beats accepting a download.
  if (!context_->md) throw std::bad_alloc();
  reset();
}

Sha256::~Sha256() = default;
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;

void Sha256::reset() {
  if (crypto().digestInit(context_->md.get(), crypto().sha256(), nullptr) != 1)
    throw std::runtime_error("SHA-256 is not available");
}

void Sha256::update(std::string_view bytes) {
  if (!bytes.empty()) crypto().digestUpdate(context_->md.get(), bytes.data(), bytes.size());
}

std::string Sha256::hexDigest() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  crypto().digestFinal(context_->md.get(), digest, &length);
  static constexpr char digits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(length * 2);
  for (unsigned int i = 0; i < length; ++i) {
    hex += digits[digest[i] >> 4];
    hex += digits[digest[i] & 0xF];
  }
  reset();
  return hex;
}

std::string Sha256::of(std::string_view bytes) {
  Sha256 hash;
  hash.update(bytes);
  return hash.hexDigest();
}

bool Sha256::isHexDigest(std::string_view text) {
  if (text.size() != 64) return false;
  for (char c : text) {
    const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex) return false;
  }
  return true;
}
