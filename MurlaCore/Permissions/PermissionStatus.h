#pragma once
// The state of one privacy permission (microphone, Accessibility, Input Monitoring).
//
// JSON form: an object with exactly one key, the case name, whose value is an empty object
// ({"granted":{}}). Decoding ignores the value's contents but requires it to be an object.
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

enum class PermissionStatus { notDetermined, granted, denied };

// The case name, as used in log lines and JSON: "notDetermined", "granted", "denied".
std::string_view toString(PermissionStatus status);
std::optional<PermissionStatus> permissionStatusFromString(std::string_view name);
// What a yes/no check of the system reports: granted or denied (never notDetermined).
inline PermissionStatus permissionStatus(bool granted) {
  return granted ? PermissionStatus::granted : PermissionStatus::denied;
}

struct PermissionStatusDecodingError {
  // "Invalid number of keys found, expected one." or a type mismatch of the value.
  std::string description;
};

nlohmann::json encodePermissionStatus(PermissionStatus status);
std::expected<PermissionStatus, PermissionStatusDecodingError> decodePermissionStatus(const nlohmann::json& json);

// nlohmann-json hooks, so records holding a status can use the ordinary get<>/assignment. from_json
// throws nlohmann::json::type_error (code 302) with the description above on a malformed object.
void to_json(nlohmann::json& json, PermissionStatus status);
void from_json(const nlohmann::json& json, PermissionStatus& status);
