/*
 * Writes the permission record as JSON and reads it back. Reading goes key by key and stops at the
 * first failure, so a record with several faults reports the earliest in the order accessibility,
 * inputMonitoring, lastUpdated.
 */
#include "MurlaCore/Permissions/HotkeyPermissionState.h"

namespace {

// Treats null like a missing key, and puts the key's name in front of the status decoder's
// message, which by itself does not tell which permission failed.
std::expected<PermissionStatus, DecodingError> decodeStatus(const JSON& object, std::string_view key) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null())
    return std::unexpected(DecodingError{"missing value for key \"" + std::string(key) + "\""});
  // The status decoder takes a plain nlohmann::json, so the value is converted first.
  auto status = decodePermissionStatus(nlohmann::json(*it));
  if (!status) return std::unexpected(DecodingError{"key \"" + std::string(key) + "\": " + status.error().description});
  return *status;
}

}  // namespace

JSON HotkeyPermissionState::toJSON() const {
  JSON json = JSON::object();
  json["accessibility"] = JSON(encodePermissionStatus(accessibility));
  json["inputMonitoring"] = JSON(encodePermissionStatus(inputMonitoring));
  json["lastUpdated"] = JSONCoding::secondsSinceReferenceDate(lastUpdated);
  return json;
}

std::expected<HotkeyPermissionState, DecodingError> HotkeyPermissionState::fromJSON(const JSON& json) {
  if (!json.is_object()) return std::unexpected(DecodingError{"the permission state must be a JSON object"});
  auto accessibility = decodeStatus(json, "accessibility");
  if (!accessibility) return std::unexpected(accessibility.error());
  auto inputMonitoring = decodeStatus(json, "inputMonitoring");
  if (!inputMonitoring) return std::unexpected(inputMonitoring.error());
  auto lastUpdated = JSONCoding::requiredValue<double>(json, "lastUpdated");
  if (!lastUpdated) return std::unexpected(lastUpdated.error());
  // Filled by position: the two statuses share a type, so swapping them would compile unnoticed.
  return HotkeyPermissionState{*accessibility, *inputMonitoring, JSONCoding::dateFromReferenceSeconds(*lastUpdated)};
}
