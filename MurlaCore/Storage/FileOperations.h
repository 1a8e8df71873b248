#pragma once
// File operations that never lose what the user had:
// - writeFileAtomically replaces a file so that a crash or power loss leaves the old or the new
//   contents, never a torn file;
// - moveFileNoReplace moves a file but never replaces one already at the destination;
// - setAside moves an unreadable file out of the way under a dated name so that nothing overwrites it.
// All functions are safe to call from any thread; none throws or logs.
#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace Storage {

// Writes contents to a new file in destination's folder, flushes it to the disk, renames it over
// destination and flushes the folder. On failure destination is unchanged and the temporary file is gone.
// A new file gets the default permissions (0666 less the umask); a replaced file keeps its mode.
std::expected<void, std::error_code> writeFileAtomically(const std::filesystem::path& destination,
                                                         std::string_view contents);

// The whole file, or nothing when no file exists at path. Other failures (a folder, no permission) are
// errors.
std::expected<std::optional<std::string>, std::error_code> readFileIfExists(const std::filesystem::path& path);

// Moves source to destination, failing with file_exists when anything is already there. Within one file
// system this is one rename; across file systems the file is copied (never over an existing one), flushed
// and then the source removed. On failure the source stays where it was.
std::expected<void, std::error_code> moveFileNoReplace(const std::filesystem::path& source,
                                                       const std::filesystem::path& destination);

// Moves path aside to "<name>.corrupt-<UTC time>" (with "-2", "-3" … if that name is taken) in the same
// folder and answers the new location.
std::expected<std::filesystem::path, std::error_code> setAside(
    const std::filesystem::path& path,
    std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

}  // namespace Storage
