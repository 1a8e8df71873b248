/*
 * Refuses unsuitable text before touching the disk, then builds the path one component at a time
 * and checks each step for a symbolic link before going deeper.
 */
#include "Murla/Platform/Http/SafePath.h"

#include <system_error>

namespace SafePath {

bool isPlainRelative(std::string_view relative) {
  if (relative.empty() || relative.front() == '/') return false;
  if (relative.find('\0') != std::string_view::npos || relative.find('\\') != std::string_view::npos) return false;
  size_t start = 0;
  while (true) {
    const size_t slash = relative.find('/', start);
    // When no slash is left, the npos count takes the rest of the text. "a/b" gives "a" then "b",
    // while "a/" leaves an empty last piece and is refused.
    const std::string_view piece = relative.substr(start, slash == std::string_view::npos ? slash : slash - start);
    if (piece.empty() || piece == "." || piece == "..") return false;
    if (slash == std::string_view::npos) return true;
    start = slash + 1;
  }
}

std::optional<std::filesystem::path> joinInside(const std::filesystem::path& root, std::string_view relative) {
  if (!isPlainRelative(relative)) return std::nullopt;
  std::filesystem::path joined = root;
  size_t start = 0;
  while (start <= relative.size()) {
    const size_t slash = relative.find('/', start);
    const size_t end = slash == std::string_view::npos ? relative.size() : slash;
    joined /= std::string(relative.substr(start, end - start));
    std::error_code ec;
    // symlink_status looks at the link itself instead of following it. A component that does not
    // exist yet passes, so the result may name a file still to be created.
    const auto status = std::filesystem::symlink_status(joined, ec);
    if (!ec && std::filesystem::is_symlink(status)) return std::nullopt;
    start = end + 1;
  }
  return joined;
}

}  // namespace SafePath
