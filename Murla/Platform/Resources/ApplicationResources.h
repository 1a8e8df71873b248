#pragma once
// The application's resource files (sounds, lists), the way a bundle's resources are found: first the
// installed folder "share/murla" beside the program's "bin" folder, then the build tree's "resources"
// folder (a program run from its build folder).
//
// Thread-safety: may be called from any thread.
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace ApplicationResources {
// The folders searched, in order; only those that exist.
std::vector<std::filesystem::path> directories();
// The resource named name.extension in the first folder that has it.
std::optional<std::filesystem::path> url(std::string_view name, std::string_view extension);
}  // namespace ApplicationResources
