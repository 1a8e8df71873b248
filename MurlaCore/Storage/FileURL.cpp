/*
 * Turns paths into file URLs and back. Writing makes the path absolute and escapes it byte by
 * byte; reading strips scheme, authority, query and fragment in that order and decodes the escapes
 * last. The reader accepts more forms than the writer produces, and answers nothing for input it
 * cannot map to an absolute path.
 */
#include "MurlaCore/Storage/FileURL.h"

namespace FileURL {
namespace {

// The percent sign, "?" and "#" are left out on purpose: written raw, they would be read back as
// an escape, a query or a fragment.
bool allowedInPath(unsigned char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  switch (c) {
    case '-': case '.': case '_': case '~':                                   // unreserved
    case '!': case '$': case '&': case '\'': case '(': case ')': case '*':
    case '+': case ',': case ';': case '=':                                   // sub-delimiters
    case ':': case '@': case '/':
      return true;
    default:
      return false;
  }
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Folds ASCII letters only, so the result does not depend on the locale.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace

std::string string(const std::filesystem::path& path) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string result = "file://";
  // A relative path counts from the current folder, so that what is written always reads back.
  std::error_code error;
  const std::filesystem::path absolute = path.is_absolute() ? path : std::filesystem::absolute(path, error);
  // The byte must be unsigned, or 0xC3 would be negative and index outside hex; as it is, 0xC3
  // gives hex[12] and hex[3], "%C3". If no absolute path could be formed, the path is placed under
  // "/", so the URL still reads back.
  for (unsigned char c : (error ? std::filesystem::path("/") / path : absolute).string()) {
    if (allowedInPath(c)) {
      result += static_cast<char>(c);
    } else {
      result += '%';
      result += hex[c >> 4];
      result += hex[c & 0xF];
    }
  }
  return result;
}

std::optional<std::filesystem::path> path(std::string_view url) {
  const size_t colon = url.find(':');
  if (colon == std::string_view::npos || !equalsIgnoringCase(url.substr(0, colon), "file")) return std::nullopt;
  std::string_view rest = url.substr(colon + 1);
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    const size_t slash = rest.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    const std::string_view authority = rest.substr(0, slash);
    if (!authority.empty() && !equalsIgnoringCase(authority, "localhost")) return std::nullopt;
    rest.remove_prefix(slash);
  }
  // Cut before decoding, so that an escaped "%3F" stays in the path as a question mark. With
  // neither character present, the whole rest is kept.
  rest = rest.substr(0, rest.find_first_of("?#"));
  if (!rest.starts_with('/')) return std::nullopt;
  std::string decoded;
  for (size_t i = 0; i < rest.size(); ++i) {
    if (rest[i] != '%') {
      decoded += rest[i];
      continue;
    }
    // A digit past the end counts as invalid, so "a%2" and "a%" are refused without reading beyond
    // the text.
    const int high = i + 1 < rest.size() ? hexValue(rest[i + 1]) : -1;
    const int low = i + 2 < rest.size() ? hexValue(rest[i + 2]) : -1;
    if (high < 0 || low < 0) return std::nullopt;
    const char byte = static_cast<char>(high * 16 + low);
    // A NUL would end the path early in calls that take C strings, naming a different file.
    if (byte == '\0') return std::nullopt;
    decoded += byte;
    // Skips the two digits; the loop itself steps over the percent sign.
    i += 2;
  }
  return std::filesystem::path(decoded);
}

}  // namespace FileURL
