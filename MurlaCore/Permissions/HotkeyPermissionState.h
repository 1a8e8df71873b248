#pragma once
// Accessibility and Input Monitoring as the key-event monitor last saw them, shared in memory under the
// name "hotkeyPermissionState". The monitor publishes granted or denied for both, with the time of
// publication; before its first publication both read notDetermined, updated in the distant past.
//
// JSON form: {"accessibility", "inputMonitoring", "lastUpdated"}, all three required, the statuses in their
// own JSON form and the date in seconds since 2001-01-01 UTC. (The application keeps the record in memory
// only.)
#include <chrono>
#include <expected>

#include "MurlaCore/Permissions/PermissionStatus.h"
#include "MurlaCore/Shared/Shared.h"
#include "MurlaCore/Storage/JSONCoding.h"

struct HotkeyPermissionState {
  using Date = std::chrono::system_clock::time_point;
  // Earlier than any real publication, and still inside the range of the file dates.
  static constexpr Date distantPast = std::chrono::sys_days{std::chrono::year{1800} / 1 / 1};

  PermissionStatus accessibility = PermissionStatus::notDetermined;
  PermissionStatus inputMonitoring = PermissionStatus::notDetermined;
  Date lastUpdated = distantPast;

  JSON toJSON() const;
  static std::expected<HotkeyPermissionState, DecodingError> fromJSON(const JSON& json);

  friend bool operator==(const HotkeyPermissionState&, const HotkeyPermissionState&) = default;
};

// Every holder opens it with the default record as the initial value.
inline SharedKey<HotkeyPermissionState> hotkeyPermissionStateKey() {
  return SharedKey<HotkeyPermissionState>{.name = "hotkeyPermissionState"};
}
