/*
 * Converts between JSON text, JSON values and C++ types, and between clock times and seconds
 * counted from 2001. Text that does not parse and values of the wrong type come back as a
 * DecodingError rather than an exception. The decoders are specializations chosen by result type
 * and share one message format that names the key. The two date functions are inverses up to
 * rounding and clamping, and both split off whole seconds before touching the fraction.
 */
#include "MurlaCore/Storage/JSONCoding.h"

#include <cmath>
#include <limits>

namespace JSONCoding {
namespace {
// 2001-01-01 00:00:00 UTC in seconds since 1970.
constexpr std::int64_t referenceDateUnixSeconds = 978307200;
}  // namespace

std::expected<JSON, DecodingError> parse(std::string_view text) {
  try {
    return JSON::parse(text);
  } catch (const JSON::exception& error) {
    return std::unexpected(DecodingError{error.what()});
  }
}

std::string serialize(const JSON& value) {
  // Compact output with non-ASCII text left as UTF-8. The replace handler puts U+FFFD in place of
  // invalid UTF-8, where the default would throw.
  std::string text = value.dump(-1, ' ', false, JSON::error_handler_t::replace);
  // In compact JSON a "/" can only stand inside a string, so every one of them is escaped.
  std::string escaped;
  // The extra eighth is only room for some backslashes; the string still grows if more are needed.
  escaped.reserve(text.size() + text.size() / 8);
  for (char c : text) {
    // "a/b" is written as "a\/b", which JSON parsers read back as the same string.
    if (c == '/') escaped += '\\';
    escaped += c;
  }
  return escaped;
}

DecodingError typeMismatch(std::string_view key, std::string_view expected) {
  return DecodingError{"expected " + std::string(expected) + " for key \"" + std::string(key) + "\""};
}

// No conversion takes place: 0, 1 and "true" are refused.
template <>
std::expected<bool, DecodingError> decodeValue<bool>(const JSON& value, std::string_view key) {
  if (!value.is_boolean()) return std::unexpected(typeMismatch(key, "a Boolean"));
  return value.get<bool>();
}

// Integers are accepted too, so 3 decodes as 3.0.
template <>
std::expected<double, DecodingError> decodeValue<double>(const JSON& value, std::string_view key) {
  if (!value.is_number()) return std::unexpected(typeMismatch(key, "a number"));
  return value.get<double>();
}

// Accepts a number in whichever form the parser stored it, provided its value is a whole number in
// range: 3 and 3.0 both give 3, while 3.5 is refused.
template <>
std::expected<std::int64_t, DecodingError> decodeValue<std::int64_t>(const JSON& value, std::string_view key) {
  if (value.is_number_integer() && !value.is_number_unsigned()) return value.get<std::int64_t>();
  if (value.is_number_unsigned()) {
    const auto u = value.get<std::uint64_t>();
    // The parser keeps non-negative integers as unsigned, so 9223372036854775808, one above the
    // signed maximum, arrives here and must be refused instead of wrapping to a negative number.
    if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return static_cast<std::int64_t>(u);
  } else if (value.is_number_float()) {
    const double d = value.get<double>();
    // 2^63 is exactly representable; every double below it and at or above -2^63 converts.
    if (std::isfinite(d) && d == std::trunc(d) && d >= -9223372036854775808.0 && d < 9223372036854775808.0)
      return static_cast<std::int64_t>(d);
  }
  return std::unexpected(typeMismatch(key, "an integer"));
}

template <>
std::expected<std::string, DecodingError> decodeValue<std::string>(const JSON& value, std::string_view key) {
  if (!value.is_string()) return std::unexpected(typeMismatch(key, "a string"));
  return value.get<std::string>();
}

double secondsSinceReferenceDate(std::chrono::system_clock::time_point date) {
  using namespace std::chrono;
  const auto sinceEpoch = duration_cast<nanoseconds>(date.time_since_epoch());
  // floor rounds down before 1970 as well, so the fraction is never negative: -0.5 s splits into
  // -1 s and 500000000 ns.
  const auto whole = floor<seconds>(sinceEpoch);
  const auto fraction = sinceEpoch - whole;
  // Whole seconds and the fraction are converted apart so that no precision is lost to one huge count.
  return static_cast<double>(whole.count() - referenceDateUnixSeconds) + static_cast<double>(fraction.count()) / 1e9;
}

std::chrono::system_clock::time_point dateFromReferenceSeconds(double value) {
  using namespace std::chrono;
  // Infinity and NaN cannot be converted to an integer, so they give the clock's epoch, 1970.
  if (!std::isfinite(value)) return system_clock::time_point{};
  // Clamp to what a nanosecond clock can hold (about ±292 years around 1970).
  constexpr double limit = 8.0e9;
  // At the upper limit the sum below is 8000000000 + 978307200 = 8978307200 s, still under the
  // roughly 9223372036 s that 64-bit nanoseconds hold.
  value = std::fmax(-limit, std::fmin(limit, value));
  const double whole = std::floor(value);
  // For -0.25 the whole part is -1 and this gives 750000000. If rounding yields a full 1000000000,
  // the addition below simply carries it into the next second.
  const auto nanos = static_cast<std::int64_t>(std::llround((value - whole) * 1e9));
  const auto sinceEpoch = seconds(static_cast<std::int64_t>(whole) + referenceDateUnixSeconds) + nanoseconds(nanos);
  return system_clock::time_point(duration_cast<system_clock::duration>(sinceEpoch));
}

}  // namespace JSONCoding
