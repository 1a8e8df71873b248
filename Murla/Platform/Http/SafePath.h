#pragma once
// Joining a relative path that came from outside (a remote file listing) to a folder of ours, so that
// the result can only ever name something inside that folder.
#include <filesystem>
#include <optional>
#include <string_view>

namespace SafePath {

// Whether the text is a plain relative path: not empty, "/"-separated, no leading "/", no empty, "."
// or ".." component, no NUL or backslash. Nothing on disk is looked at.
bool isPlainRelative(std::string_view relative);

// root / relative, or nothing when `relative` is not plain (above) or when any component of it that
// already exists below `root` is a symbolic link (so nothing is ever reached through a link that could
// lead out of `root`). `root` itself is trusted as given.
std::optional<std::filesystem::path> joinInside(const std::filesystem::path& root, std::string_view relative);

}  // namespace SafePath
