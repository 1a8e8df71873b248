/*
 * Translates a permission status between the enum, its name and its one-key JSON object. A single
 * table serves both directions, so a name that is written can also be read. Decoding reports
 * failures as values, and the nlohmann hooks at the end wrap the same functions, turning a failure
 * into an exception.
 */
#include "MurlaCore/Permissions/PermissionStatus.h"

#include <array>
#include <utility>

namespace {
// A new status needs a row here, otherwise it is written as "notDetermined" and its name is not
// recognised on reading.
constexpr std::array<std::pair<PermissionStatus, std::string_view>, 3> names{{
    {PermissionStatus::notDetermined, "notDetermined"},
    {PermissionStatus::granted, "granted"},
    {PermissionStatus::denied, "denied"},
}};
constexpr std::string_view wrongKeyCount = "Invalid number of keys found, expected one.";
}  // namespace

std::string_view toString(PermissionStatus status) {
  for (const auto& [value, name] : names)
    if (value == status) return name;
  return "notDetermined";
}

std::optional<PermissionStatus> permissionStatusFromString(std::string_view name) {
  for (const auto& [value, text] : names)
    if (text == name) return value;
  return std::nullopt;
}

nlohmann::json encodePermissionStatus(PermissionStatus status) {
  nlohmann::json json = nlohmann::json::object();
  json[std::string(toString(status))] = nlohmann::json::object();
  return json;
}

std::expected<PermissionStatus, PermissionStatusDecodingError> decodePermissionStatus(const nlohmann::json& json) {
  if (!json.is_object())
    return std::unexpected(PermissionStatusDecodingError{"Expected to decode Dictionary but found " +
                                                         std::string(json.type_name()) + " instead."});
  // Keys that name no case are not counted, so {"granted":{}, "other":1} decodes; two case keys or none fail.
  std::optional<PermissionStatus> found;
  // Points into the caller's JSON and is set together with the count, so it is not null once
  // exactly one case key has been found.
  const nlohmann::json* value = nullptr;
  int recognised = 0;
  for (auto it = json.begin(); it != json.end(); ++it) {
    if (auto status = permissionStatusFromString(it.key())) {
      ++recognised;
      found = status;
      value = &it.value();
    }
  }
  // An empty object counts 0 and {"granted":{}, "denied":{}} counts 2; both end here, before the
  // value is looked at.
  if (recognised != 1) return std::unexpected(PermissionStatusDecodingError{std::string(wrongKeyCount)});
  // {"granted":true} has the right key but fails here, because the value must be an object.
  if (!value->is_object())
    return std::unexpected(PermissionStatusDecodingError{"Expected to decode Dictionary but found " +
                                                         std::string(value->type_name()) + " instead."});
  return *found;
}

// Both hooks have to stay in the namespace of PermissionStatus, where nlohmann-json finds them by
// argument-dependent lookup.
void to_json(nlohmann::json& json, PermissionStatus status) { json = encodePermissionStatus(status); }

void from_json(const nlohmann::json& json, PermissionStatus& status) {
  auto decoded = decodePermissionStatus(json);
  // The hook returns nothing, so throwing is its way to report failure; the caller's status is
  // then left as it was.
  if (!decoded) throw nlohmann::json::type_error::create(302, decoded.error().description, &json);
  status = *decoded;
}
