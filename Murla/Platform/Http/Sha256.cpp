/*
 * Computes SHA-256 through a table of libcrypto functions bound at run time. make() fetches the
 * table and wraps it in a Context, and the constructor starts the first digest on that. Pieces
 * then go through update(), and hexDigest() finishes the stream and starts the next one on the
 * same context. of() runs that whole path for a single block of bytes.
 */
#include "Murla/Platform/Http/Sha256.h"

#include <openssl/evp.h>

#include <new>
#include <stdexcept>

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

LibraryOnUse<Crypto>& cryptoLibrary() {
  // One function-local instance, created on the first call, serves both make() and
  // replaceLibrary(), which is how a replacement reaches digests made later.
  static LibraryOnUse<Crypto> library({MURLA_SONAME_CRYPTO, "SHA-256", &MurlaLog::app,
                                       [](SharedLibrary& library, Crypto& crypto) {
                                         library.bind(crypto.mdContextNew, "EVP_MD_CTX_new");
                                         library.bind(crypto.mdContextFree, "EVP_MD_CTX_free");
                                         library.bind(crypto.sha256, "EVP_sha256");
                                         library.bind(crypto.digestInit, "EVP_DigestInit_ex");
                                         library.bind(crypto.digestUpdate, "EVP_DigestUpdate");
                                         library.bind(crypto.digestFinal, "EVP_DigestFinal_ex");
                                       }});
  return library;
}

}  // namespace

// The functions a digest was made with stay its own, whatever is opened later.
struct Sha256::Context {
  // The deleter carries the table because the context must be freed by the same library that
  // allocated it.
  struct Deleter {
    const Crypto* crypto;
    void operator()(EVP_MD_CTX* context) const { crypto->mdContextFree(context); }
  };
  explicit Context(const Crypto& functions) : crypto(functions), md(functions.mdContextNew(), Deleter{&functions}) {}
  // Held by reference, so the table must outlive this context, whose deleter also points to it.
  const Crypto& crypto;
  std::unique_ptr<EVP_MD_CTX, Deleter> md;
};

// A library that cannot be opened comes back as the error value. A context that cannot be
// allocated or started throws from the constructor instead.
std::expected<Sha256, SharedLibraryError> Sha256::make() {
  const auto& crypto = cryptoLibrary().get();
  if (!crypto) return std::unexpected(crypto.error());
  return Sha256(std::make_unique<Context>(*crypto));
}

Sha256::Sha256(std::unique_ptr<Context> context) : context_(std::move(context)) {
  // Without a context nothing could be checked: failing here beats accepting a download.
  if (!context_->md) throw std::bad_alloc();
  reset();
}

Sha256::~Sha256() = default;
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;

LibraryReplacement Sha256::replaceLibrary(std::string soname) { return cryptoLibrary().replaceWith(std::move(soname)); }

void Sha256::reset() {
  const Crypto& crypto = context_->crypto;
  // Initialising again reuses the allocated context and discards whatever it had taken in, so
  // reset() also works in the middle of a stream.
  if (crypto.digestInit(context_->md.get(), crypto.sha256(), nullptr) != 1)
    throw std::runtime_error("SHA-256 could not start a digest");
}

void Sha256::update(std::string_view bytes) {
  // An empty view may carry a null data pointer and adds nothing to the digest, so it never
  // reaches libcrypto.
  if (!bytes.empty()) context_->crypto.digestUpdate(context_->md.get(), bytes.data(), bytes.size());
}

std::string Sha256::hexDigest() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  context_->crypto.digestFinal(context_->md.get(), digest, &length);
  static constexpr char digits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(length * 2);
  for (unsigned int i = 0; i < length; ++i) {
    // The high four bits come first, so the byte 0xBA becomes "ba". The 32 bytes of a SHA-256
    // digest give 64 digits.
    hex += digits[digest[i] >> 4];
    hex += digits[digest[i] & 0xF];
  }
  // A finished context takes no more data until it is initialised again, so this is what lets the
  // next update() start a new stream.
  reset();
  return hex;
}

std::expected<std::string, SharedLibraryError> Sha256::of(std::string_view bytes) {
  auto hash = make();
  if (!hash) return std::unexpected(hash.error());
  hash->update(bytes);
  return hash->hexDigest();
}

bool Sha256::isHexDigest(std::string_view text) {
  // Two digits for each of 32 bytes. Upper case passes below although hexDigest() writes lower
  // case, so a caller comparing the two as text has to settle the case first.
  if (text.size() != 64) return false;
  for (char c : text) {
    const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex) return false;
  }
  return true;
}
