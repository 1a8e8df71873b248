/*
 * Turns a set of base folders into an ordered list of places where a variant's model may lie, and
 * deletes those that are real folders. Deletion starts from the same list and then checks each
 * entry again, because the list also names paths that need not exist. Only
 * SearchEnvironment::current() reads the process environment; the other public functions work on
 * the struct they are given.
 */
#include "Murla/Clients/Transcription/Parakeet/ParakeetModelFolders.h"

#include <cstdlib>

#include "MurlaCore/Storage/StorageLocations.h"

namespace fs = std::filesystem;

namespace ParakeetModelFolders {

namespace {

// Unset, empty and relative values all give nothing; a relative path would make the result depend
// on the working directory.
std::optional<fs::path> absoluteEnvironmentPath(const char* name) {
  const char* value = std::getenv(name);
  if (!value || !*value) return std::nullopt;
  fs::path path(value);
  if (!path.is_absolute()) return std::nullopt;
  return path;
}

// Whether `path` and every folder between `base` and it are real (no symbolic link below the base).
bool noLinkBelow(const fs::path& base, const fs::path& path) {
  // Grows the path one component at a time. For base /b and path /b/parakeet/models/x it checks
  // /b/parakeet, then /b/parakeet/models, then the full path; the base itself is not checked.
  fs::path current = base;
  for (const auto& part : path.lexically_relative(base)) {
    // ".." would lead out of the base, and "." means the path is the base itself.
    if (part.empty() || part == "." || part == "..") return false;
    current /= part;
    std::error_code ec;
    if (fs::symlink_status(current, ec).type() == fs::file_type::symlink) return false;
  }
  return true;
}

}  // namespace

SearchEnvironment SearchEnvironment::current() {
  SearchEnvironment environment;
  environment.xdgCacheHome = absoluteEnvironmentPath("XDG_CACHE_HOME");
  // A folder that cannot be determined leaves its field empty, and searchBases() then skips that
  // base.
  if (auto data = Storage::userDataFolder()) environment.userDataFolder = *data;
  if (auto app = Storage::appSupportFolder()) environment.appStorageFolder = *app;
  environment.home = absoluteEnvironmentPath("HOME");
  return environment;
}

std::vector<fs::path> searchBases(const SearchEnvironment& environment) {
  std::vector<fs::path> bases;
  if (environment.xdgCacheHome) bases.push_back(*environment.xdgCacheHome);
  if (environment.userDataFolder) bases.push_back(*environment.userDataFolder);
  if (environment.appStorageFolder) bases.push_back(*environment.appStorageFolder / "cache");
  if (environment.home) bases.push_back(*environment.home / ".cache");
  return bases;
}

std::vector<fs::path> candidateDirectories(ParakeetModel model, const SearchEnvironment& environment) {
  const std::string raw(rawValue(model));
  std::vector<fs::path> candidates;
  for (const fs::path& base : searchBases(environment)) {
    for (std::string_view vendor : vendorDirs) {
      const fs::path store = base / vendor;
      const fs::path exact = store / raw;
      // Added without looking at the disk, so it is present even when nothing is installed.
      candidates.push_back(exact);
      std::error_code ec;
      fs::directory_iterator entries(store, ec);
      // A store that is missing or cannot be opened contributes its exact path alone.
      if (ec) continue;
      for (; entries != fs::directory_iterator(); entries.increment(ec)) {
        if (ec) break;
        const fs::path& entry = entries->path();
        const std::string name = entry.filename().string();
        if (name.starts_with('.') || !name.starts_with(raw) || entry == exact) continue;
        candidates.push_back(entry);
      }
    }
  }
  return candidates;
}

bool deleteCandidates(ParakeetModel model, const SearchEnvironment& environment) {
  const std::string raw(rawValue(model));
  const std::vector<fs::path> bases = searchBases(environment);
  bool found = false;
  // The list is complete before the first removal, so no store is being iterated while its entries
  // are deleted.
  for (const fs::path& candidate : candidateDirectories(model, environment)) {
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(candidate, ec);
    // A folder listed twice is already gone the second time and is passed over here, while found
    // keeps its value.
    if (ec || !fs::exists(status)) continue;
    // Set before the checks below, so a link or plain file at a candidate path also makes the
    // answer true although it stays.
    found = true;
    // Only a real folder named by the variant, inside one of the stores, reached without a link.
    if (status.type() != fs::file_type::directory || !candidate.filename().string().starts_with(raw)) continue;
    bool inside = false;
    for (const fs::path& base : bases)
      for (std::string_view vendor : vendorDirs)
        if (candidate.parent_path() == base / vendor && noLinkBelow(base, candidate)) inside = true;
    if (!inside) continue;
    fs::remove_all(candidate, ec);  // does not follow links inside the folder; failures are dropped
  }
  return found;
}

}  // namespace ParakeetModelFolders
