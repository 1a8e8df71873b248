#pragma once
// Where a Parakeet TDT variant's model may lie, and removing it.
//
// The Parakeet engine keeps each variant in a folder named after its identifier inside its model store,
// "parakeet/models" (vendorDirs: the lower-case form, then the engine's own capitalisation, which for our
// engine store is the same text). The store may sit under any of four search bases, in this order:
//   1. $XDG_CACHE_HOME, when set to an absolute path
//   2. the user's data folder ($XDG_DATA_HOME or ~/.local/share), where the engine downloads by default
//   3. the application's storage folder followed by "cache" (the launch sets XDG_CACHE_HOME to it, so its
//      candidates normally appear twice)
//   4. ~/.cache
// For every base and store S: S/<identifier> (always listed), then every non-hidden entry of S whose name
// begins with the identifier (case-sensitive), in listing order. Duplicates are kept.
//
// Deletion removes only real folders among the candidates: a candidate that is a file or a symbolic link
// is left alone, a store reached through a symbolic link below its base is not entered, and the bases
// themselves are never removed. Failures are dropped.
#include <array>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "MurlaCore/Models/ParakeetModel.h"

namespace ParakeetModelFolders {

inline constexpr std::array<std::string_view, 2> vendorDirs = {"parakeet/models", "parakeet/models"};

// The places the bases come from; current() reads them from the environment.
struct SearchEnvironment {
  std::optional<std::filesystem::path> xdgCacheHome;
  std::optional<std::filesystem::path> userDataFolder;
  std::optional<std::filesystem::path> appStorageFolder;  // creating it is the caller's business
  std::optional<std::filesystem::path> home;
  static SearchEnvironment current();  // creates the application's storage folder when it is missing
};

std::vector<std::filesystem::path> searchBases(const SearchEnvironment& environment);
std::vector<std::filesystem::path> candidateDirectories(ParakeetModel model, const SearchEnvironment& environment);

// Removes the variant's candidate folders; answers whether anything existed at any candidate path (then
// the caller unloads its recogniser).
bool deleteCandidates(ParakeetModel model, const SearchEnvironment& environment);

}  // namespace ParakeetModelFolders
