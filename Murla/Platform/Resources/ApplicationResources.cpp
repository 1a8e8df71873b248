/*
 * Finds resource files by probing the disk: url asks directories for the existing folders on each
 * call and returns the first regular file that matches.
 */
#include "Murla/Platform/Resources/ApplicationResources.h"

#include <string>
#include <system_error>

namespace ApplicationResources {

std::vector<std::filesystem::path> directories() {
  std::vector<std::filesystem::path> candidates;
  std::error_code error;
  auto program = std::filesystem::read_symlink("/proc/self/exe", error);
  // Two steps up from the program: /opt/x/bin/murla gives /opt/x/share/murla.
  if (!error) candidates.push_back(program.parent_path().parent_path() / "share" / "murla");
  candidates.emplace_back(MURLA_BUILD_RESOURCES_DIR);
  std::vector<std::filesystem::path> present;
  for (auto& candidate : candidates)
    if (std::filesystem::is_directory(candidate, error)) present.push_back(std::move(candidate));
  // May be empty, and url then finds nothing.
  return present;
}

std::optional<std::filesystem::path> url(std::string_view name, std::string_view extension) {
  // A slash could lead the lookup out of the searched folders.
  if (name.empty() || name.find('/') != std::string_view::npos || extension.find('/') != std::string_view::npos)
    return std::nullopt;
  std::string file = std::string(name) + "." + std::string(extension);
  std::error_code error;
  for (const auto& directory : directories()) {
    auto path = directory / file;
    if (std::filesystem::is_regular_file(path, error)) return path;
  }
  return std::nullopt;
}

}  // namespace ApplicationResources
