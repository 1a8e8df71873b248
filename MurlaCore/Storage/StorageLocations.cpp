/*
 * Resolves per-user folders from environment variables, with the password database as a second
 * source for the home folder, and builds the application's own paths on top. The base functions
 * only compute a path, while the folder functions that start from userDataFolder also create the
 * directory before they return it. appSupportFileURL joins the two halves: it picks the
 * application's folder or the documents folder, then has migrateLegacyFile bring an older file
 * across. File system calls report through an error_code, which is handed on as std::unexpected or
 * dropped.
 */
#include "MurlaCore/Storage/StorageLocations.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

#include "MurlaCore/Logging/MurlaLog.h"

namespace fs = std::filesystem;

namespace Storage {
namespace {

std::optional<fs::path> absoluteEnvironmentPath(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  fs::path path(value);
  // Relative values are invalid by the XDG rules and must be ignored.
  if (!path.is_absolute()) return std::nullopt;
  return path;
}

// An unset, empty or relative HOME falls through to the password entry of the real user id. The
// result is empty when neither names a folder.
std::optional<fs::path> homeFolder() {
  if (auto home = absoluteEnvironmentPath("HOME")) return home;
  if (const passwd* entry = getpwuid(getuid()); entry != nullptr && entry->pw_dir != nullptr && *entry->pw_dir)
    return fs::path(entry->pw_dir);
  return std::nullopt;
}

// Reads one XDG_<NAME>_DIR line of user-dirs.dirs: a quoted value that is "$HOME/…" or an absolute path,
// backslash escaping the next character.
std::optional<fs::path> userDirectory(std::string_view variable, const fs::path& home) {
  fs::path configHome = absoluteEnvironmentPath("XDG_CONFIG_HOME").value_or(home / ".config");
  // A file that cannot be opened leaves the stream failed, so the loop below never runs and the
  // result is empty.
  std::ifstream file(configHome / "user-dirs.dirs");
  std::string line;
  while (std::getline(file, line)) {
    std::string_view rest(line);
    while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
    if (!rest.starts_with(variable)) continue;
    rest.remove_prefix(variable.size());
    while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
    // The prefix test alone would also accept a longer name that begins with `variable`; demanding
    // '=' after optional blanks rejects it.
    if (!rest.starts_with('=')) continue;
    rest.remove_prefix(1);
    while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
    if (!rest.starts_with('"')) continue;
    rest.remove_prefix(1);
    std::string value;
    bool closed = false;
    for (size_t i = 0; i < rest.size(); ++i) {
      // A backslash at the very end of the line has nothing to escape and is kept as a character;
      // the quote is then still open, so the line is skipped below.
      if (rest[i] == '\\' && i + 1 < rest.size()) {
        value += rest[++i];
      } else if (rest[i] == '"') {
        closed = true;
        break;
      } else {
        value += rest[i];
      }
    }
    // An unusable line does not end the search: the first usable line for the variable wins. Text
    // after the closing quote is ignored.
    if (!closed) continue;
    if (value == "$HOME") return home;
    // "$HOME/" is six characters, so "$HOME/Papiere" becomes home / "Papiere". The slash has to go
    // too, because joining an absolute right-hand path would discard home.
    if (value.starts_with("$HOME/")) return home / value.substr(6);
    if (value.starts_with('/')) return fs::path(value);
  }
  return std::nullopt;
}

}  // namespace

std::expected<fs::path, std::error_code> userDataFolder() {
  if (auto data = absoluteEnvironmentPath("XDG_DATA_HOME")) return *data;
  auto home = homeFolder();
  if (!home) return std::unexpected(std::make_error_code(std::errc::no_such_file_or_directory));
  return *home / ".local" / "share";
}

std::expected<fs::path, std::error_code> userConfigFolder() {
  if (auto config = absoluteEnvironmentPath("XDG_CONFIG_HOME")) return *config;
  auto home = homeFolder();
  if (!home) return std::unexpected(std::make_error_code(std::errc::no_such_file_or_directory));
  return *home / ".config";
}

std::expected<fs::path, std::error_code> appSupportFolder() {
  auto data = userDataFolder();
  if (!data) return data;
  fs::path folder = *data / MurlaCoreConstants::bundleIdentifier;
  std::error_code error;
  // Fails, for instance, when a plain file already has the folder's name.
  fs::create_directories(folder, error);
  if (error) return std::unexpected(error);
  return folder;
}

fs::path documentsFolder() {
  // With no home folder known, root stands in so that a path can still be returned, "/Documents"
  // by default.
  fs::path home = homeFolder().value_or(fs::path("/"));
  return userDirectory("XDG_DOCUMENTS_DIR", home).value_or(home / "Documents");
}

fs::path appSupportFileURL(std::string_view name) {
  auto folder = appSupportFolder();
  fs::path location = folder ? *folder / name : documentsFolder() / name;
  // In the fallback case both arguments are the same path, so source and destination either both
  // exist or both do not, and nothing is copied.
  migrateLegacyFile(documentsFolder() / name, location);
  return location;
}

void migrateLegacyFile(const fs::path& legacy, const fs::path& destination) {
  std::error_code error;
  if (!fs::exists(legacy, error) || fs::exists(destination, error)) return;
  // exists also answers false when the path cannot be examined. A set error means the state of the
  // destination is unknown, so nothing is copied.
  if (error) return;
  // skip_existing: a file that appeared at the destination in the meantime is never replaced.
  fs::copy_file(legacy, destination, fs::copy_options::skip_existing, error);
}

std::expected<fs::path, std::error_code> appSupportSubfolder(std::string_view name) {
  auto folder = appSupportFolder();
  if (!folder) return folder;
  fs::path sub = *folder / name;
  std::error_code error;
  fs::create_directories(sub, error);
  if (error) return std::unexpected(error);
  return sub;
}

std::expected<fs::path, std::error_code> modelsFolder() { return appSupportSubfolder("models"); }
std::expected<fs::path, std::error_code> refineModelsFolder() { return appSupportSubfolder("refine-models"); }
std::expected<fs::path, std::error_code> recordingsFolder() { return appSupportSubfolder(recordingsFolderName); }

std::expected<fs::path, std::error_code> parakeetModelsFolder() {
  auto data = userDataFolder();
  if (!data) return data;
  fs::path folder = *data / parakeetModelsSubpath;
  std::error_code error;
  fs::create_directories(folder, error);
  if (error) return std::unexpected(error);
  return folder;
}

void removeItemIfExists(const fs::path& path) {
  std::error_code error;
  // symlink_status does not follow links, so a dangling link still counts as present. remove_all
  // likewise deletes a link itself and not its target.
  if (!fs::exists(fs::symlink_status(path, error))) return;
  fs::remove_all(path, error);
}

}  // namespace Storage
