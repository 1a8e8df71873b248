#pragma once
// The update checker's own preferences, kept apart from the application's settings in
// $XDG_CONFIG_HOME/com.quarlen.murla/updater.json (XDG_CONFIG_HOME defaulting to ~/.config):
//
//   {"automaticallyChecksForUpdates": false, "lastUpdateCheckDate": 787654321.0}
//
// (the date in seconds since 2001-01-01 UTC, as every date of our files). A missing, unreadable or
// malformed file reads as the defaults: automatic checks off, no check yet. Saving writes the whole file
// atomically. Any thread; nothing is cached.
#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <system_error>

struct UpdaterPreferences {
  bool automaticallyChecksForUpdates = false;
  std::optional<std::chrono::system_clock::time_point> lastUpdateCheckDate;
  bool operator==(const UpdaterPreferences&) const = default;

  // The file's place for the current environment; nothing when there is no home folder.
  static std::optional<std::filesystem::path> defaultFile();
  static UpdaterPreferences load(const std::filesystem::path& file);
  std::expected<void, std::error_code> save(const std::filesystem::path& file) const;
};
