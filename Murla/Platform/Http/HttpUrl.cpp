/*
 * Parses, inspects and rebuilds URL texts through curl's URL API, and percent-encodes path
 * segments without it. Each query parses its text into a fresh curl handle, reads or changes parts
 * of that handle, and copies the result out as a std::string, so calls share nothing but the
 * loaded library. A missing library and a malformed URL both end as a null handle, which callers
 * see as nothing, false or a placeholder; unavailable() tells the two apart.
 */
#include "Murla/Platform/Http/HttpUrl.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <cctype>

#include <memory>

#include "Murla/Platform/Http/CurlLibrary.h"

namespace HttpUrl {
namespace {

// Used only where a handle exists, which parse() made after finding the library.
const CurlLibrary& curl() { return *CurlLibrary::get(); }

// unique_ptr skips its deleter for a null pointer, so a parse() that failed for want of the
// library never reaches curl() here.
struct UrlDeleter {
  void operator()(CURLU* u) const { curl().url_cleanup(u); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlDeleter>;

// Owns text that url_get allocated, which has to go back through curl's own free. part() copies it
// before this is destroyed, and its early return releases it too.
struct CurlText {
  char* text = nullptr;
  ~CurlText() { curl().free(text); }
};

// Accepts any scheme so that a non-http endpoint parses and is refused later with a clear error.
UrlHandle parse(std::string_view url) {
  if (!CurlLibrary::get()) return nullptr;
  UrlHandle handle(curl().url());
  if (!handle) return nullptr;
  const std::string text(url);
  if (curl().url_set(handle.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
    return nullptr;
  }
  return handle;
}

// curl reports an absent part as an error code, so a part that is missing and one that cannot be
// read both give nothing.
std::optional<std::string> part(CURLU* url, CURLUPart which, unsigned flags = 0) {
  CurlText out;
  if (curl().url_get(url, which, &out.text, flags) != CURLUE_OK || !out.text) return std::nullopt;
  return std::string(out.text);
}

}  // namespace

std::optional<SharedLibraryError> unavailable() {
  const auto& opened = CurlLibrary::library().get();
  if (opened) return std::nullopt;
  return opened.error();
}

std::string forLog(std::string_view url) {
  UrlHandle handle = parse(url);
  if (!handle) return "<invalid URL>";
  for (CURLUPart drop : {CURLUPART_USER, CURLUPART_PASSWORD, CURLUPART_OPTIONS, CURLUPART_QUERY,
                         CURLUPART_FRAGMENT}) {
    curl().url_set(handle.get(), drop, nullptr, 0);
  }
  return part(handle.get(), CURLUPART_URL).value_or("<invalid URL>");
}

std::optional<std::string> origin(std::string_view url) {
  UrlHandle handle = parse(url);
  if (!handle) return std::nullopt;
  auto scheme = part(handle.get(), CURLUPART_SCHEME);
  auto name = part(handle.get(), CURLUPART_HOST);
  auto port = part(handle.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
  if (!scheme || !name || name->empty()) return std::nullopt;
  const auto lower = [](std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
  };
  std::string text = lower(*scheme) + "://" + lower(*name);
  if (port) text += ":" + *port;
  return text;
}

std::optional<std::string> resolved(std::string_view base, std::string_view reference) {
  UrlHandle handle = parse(base);
  if (!handle) return std::nullopt;
  const std::string text(reference);
  if (curl().url_set(handle.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) return std::nullopt;
  return part(handle.get(), CURLUPART_URL);
}

bool isHttp(std::string_view url) {
  UrlHandle handle = parse(url);
  if (!handle) return false;
  auto scheme = part(handle.get(), CURLUPART_SCHEME);
  return scheme && (*scheme == "http" || *scheme == "https");
}

std::optional<std::string> withPath(std::string_view url, std::string_view path) {
  UrlHandle handle = parse(url);
  if (!handle) return std::nullopt;
  const std::string text(path);
  // Without the URL-encoding flag an escape such as %20 stays as it is, rather than having its
  // percent sign encoded again.
  if (curl().url_set(handle.get(), CURLUPART_PATH, text.c_str(), 0) != CURLUE_OK) return std::nullopt;
  return part(handle.get(), CURLUPART_URL);
}

std::optional<std::string> path(std::string_view url) {
  UrlHandle handle = parse(url);
  if (!handle) return std::nullopt;
  return part(handle.get(), CURLUPART_PATH).value_or("/");
}

std::optional<std::string> host(std::string_view url) {
  UrlHandle handle = parse(url);
  if (!handle) return std::nullopt;
  auto name = part(handle.get(), CURLUPART_HOST);
  if (!name || name->empty()) return std::nullopt;
  return name;
}

bool isLoopback(std::string_view url) {
  auto name = host(url);
  if (!name) return false;
  std::string text = *name;
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  if (text == "localhost" || text == "localhost.") return true;
  in_addr v4{};
  // inet_pton takes only the four-part dotted form, so a longer name never passes as an address.
  if (::inet_pton(AF_INET, text.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  // The host of an IPv6 URL arrives in brackets, which inet_pton does not take. A zone is cut off
  // for the same reason, so "[::1%lo]" is tested as "::1".
  if (text.size() > 2 && text.front() == '[' && text.back() == ']') {
    text = text.substr(1, text.size() - 2);
    if (const auto zone = text.find('%'); zone != std::string::npos) text.resize(zone);
    in6_addr v6{};
    if (::inet_pton(AF_INET6, text.c_str(), &v6) != 1) return false;
    if (IN6_IS_ADDR_LOOPBACK(&v6)) return true;
    return IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127;
  }
  return false;
}

std::string encodePathSegment(std::string_view segment) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(segment.size());
  // The unsigned type keeps c >> 4 within 0 to 15 for bytes above 0x7F: 0xC3 becomes "%C3". A
  // percent sign is encoded as well, so a segment must be passed raw and only once.
  for (unsigned char c : segment) {
    const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      std::string_view("-._~!$&'()*+,;=:@").find(static_cast<char>(c)) != std::string_view::npos;
    if (keep) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 0x0F]);
    }
  }
  return out;
}

}  // namespace HttpUrl
