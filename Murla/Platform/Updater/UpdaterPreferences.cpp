/*
 * Keeps the update checker's preferences as one small JSON object on disk. Loading is all or
 * nothing: each failing step returns the untouched defaults, so a half-understood file cannot turn
 * automatic checks on. Saving builds the object, makes the folder and hands the text to an atomic
 * write, reporting the first error.
 */
#include "Murla/Platform/Updater/UpdaterPreferences.h"

#include <cstdlib>

#include "MurlaCore/Storage/FileOperations.h"
#include "MurlaCore/Storage/JSONCoding.h"

namespace {
constexpr const char* automaticKey = "automaticallyChecksForUpdates";
constexpr const char* lastCheckKey = "lastUpdateCheckDate";
}  // namespace

std::optional<std::filesystem::path> UpdaterPreferences::defaultFile() {
  std::filesystem::path config;
  const char* configHome = std::getenv("XDG_CONFIG_HOME");
  // An empty or relative XDG_CONFIG_HOME counts as unset, and HOME is tried instead.
  if (configHome && std::filesystem::path(configHome).is_absolute()) {
    config = configHome;
  } else {
    const char* home = std::getenv("HOME");
    if (!home || !std::filesystem::path(home).is_absolute()) return std::nullopt;
    config = std::filesystem::path(home) / ".config";
  }
  return config / "com.quarlen.murla" / "updater.json";
}

UpdaterPreferences UpdaterPreferences::load(const std::filesystem::path& file) {
  UpdaterPreferences preferences;
  const auto text = Storage::readFileIfExists(file);
  if (!text || !*text) return preferences;
  const auto json = JSONCoding::parse(**text);
  if (!json || !json->is_object()) return preferences;
  const auto automatic = JSONCoding::optionalValue<bool>(*json, automaticKey);
  const auto lastCheck = JSONCoding::optionalValue<double>(*json, lastCheckKey);
  // One value of the wrong type discards both: a switch of true beside a date of "x" loads as off
  // and unchecked.
  if (!automatic || !lastCheck) return preferences;
  preferences.automaticallyChecksForUpdates = automatic->value_or(false);
  if (*lastCheck) preferences.lastUpdateCheckDate = JSONCoding::dateFromReferenceSeconds(**lastCheck);
  return preferences;
}

std::expected<void, std::error_code> UpdaterPreferences::save(const std::filesystem::path& file) const {
  JSON json = JSON::object();
  json[automaticKey] = automaticallyChecksForUpdates;
  // Without a finished check the key is left out, which load reads back as no date.
  if (lastUpdateCheckDate) json[lastCheckKey] = JSONCoding::secondsSinceReferenceDate(*lastUpdateCheckDate);
  std::error_code error;
  std::filesystem::create_directories(file.parent_path(), error);
  if (error) return std::unexpected(error);
  return Storage::writeFileAtomically(file, JSONCoding::serialize(json));
}
