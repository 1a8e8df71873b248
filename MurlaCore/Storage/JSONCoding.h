#pragma once
// The coding rules of the application's JSON files, shared by every record stored in them:
// - objects keep their keys in declaration order (ordered_json) and are written compactly, without
//   sorted keys, with "/" written as "\/" (readers accept both forms);
// - a key that is missing or null reads as absent; a present key of another JSON kind fails the decoding
//   of the whole value.
// Decoding reports a DecodingError naming the key and the fault; nothing throws out of these functions.
#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

using JSON = nlohmann::ordered_json;

struct DecodingError {
  std::string message;
  bool operator==(const DecodingError&) const = default;
};

namespace JSONCoding {

std::expected<JSON, DecodingError> parse(std::string_view text);
// Compact text; invalid UTF-8 in strings is written as U+FFFD.
std::string serialize(const JSON& value);

// One JSON value read as T: bool needs a JSON Boolean, double any JSON number, std::int64_t an integer
// (or a number with an integral value in range), std::string a JSON string.
template <class T>
std::expected<T, DecodingError> decodeValue(const JSON& value, std::string_view key) = delete;
template <> std::expected<bool, DecodingError> decodeValue<bool>(const JSON&, std::string_view);
template <> std::expected<double, DecodingError> decodeValue<double>(const JSON&, std::string_view);
template <> std::expected<std::int64_t, DecodingError> decodeValue<std::int64_t>(const JSON&, std::string_view);
template <> std::expected<std::string, DecodingError> decodeValue<std::string>(const JSON&, std::string_view);

// object[key]: nothing when missing or null, else decodeValue.
template <class T>
std::expected<std::optional<T>, DecodingError> optionalValue(const JSON& object, std::string_view key) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return std::optional<T>{};
  auto value = decodeValue<T>(*it, key);
  if (!value) return std::unexpected(value.error());
  return std::optional<T>(std::move(*value));
}

// object[key], which must be present and not null.
template <class T>
std::expected<T, DecodingError> requiredValue(const JSON& object, std::string_view key) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null())
    return std::unexpected(DecodingError{"missing value for key \"" + std::string(key) + "\""});
  return decodeValue<T>(*it, key);
}

DecodingError typeMismatch(std::string_view key, std::string_view expected);

// Dates are seconds since 2001-01-01 00:00:00 UTC.
double secondsSinceReferenceDate(std::chrono::system_clock::time_point date);
std::chrono::system_clock::time_point dateFromReferenceSeconds(double seconds);

}  // namespace JSONCoding
