#pragma once
// One kept dictation: the delivered text, when it was filed, its recording in the "Recordings" folder,
// the recording's length and the application it was dictated into.
//
// JSON form (one entry of the history file): {"id": upper-case UUID text, "timestamp": seconds since
// 2001-01-01 UTC, "text", "audioPath": absolute file URL string, "duration": seconds, "sourceAppBundleID",
// "sourceAppName"}. The first five keys are required and typed; the two source keys are left out when
// absent and read missing or null as absent.
#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "MurlaCore/Shared/Uuid.h"
#include "MurlaCore/Storage/JSONCoding.h"

struct Transcript {
  Uuid id = Uuid::random();
  std::chrono::system_clock::time_point timestamp;
  std::string text;
  std::filesystem::path audioPath;
  double duration = 0;  // seconds
  std::optional<std::string> sourceAppBundleID;
  std::optional<std::string> sourceAppName;

  JSON toJSON() const;
  static std::expected<Transcript, DecodingError> fromJSON(const JSON& json);

  bool operator==(const Transcript&) const = default;
};
