#pragma once
// The application's private folder for temporary files (recordings in progress, padded clips, snapshots).
// It lives under $XDG_RUNTIME_DIR when that names an absolute folder (a per-user tmpfs), else in the
// temporary directory ($TMPDIR or /tmp) as "com.quarlen.murla-<uid>". The folder is created with mode 0700
// on first use; an existing one is used only when it is a real directory (not a symbolic link) owned by
// this user, and its permissions are narrowed to 0700 when they are wider. When the fixed name in the
// shared temporary directory is taken by someone else, a fresh folder with a random suffix is made instead,
// so a hostile pre-created folder can neither read our audio nor stop recording.
//
// Thread-safety: all functions may be called from any thread.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

class PrivateTempDirectory {
 public:
  struct Error {
    std::filesystem::path path;
    std::error_code code;
    std::string reason;  // what was wrong with the folder, for log lines
    std::string message() const;
  };

  // The folder, created and checked on every call (cheap: one mkdir and one lstat), so a folder removed by
  // a temporary-file cleaner comes back. The location is chosen once per process.
  static std::expected<std::filesystem::path, Error> path();

  // A file name inside the folder (the file itself is not created).
  static std::expected<std::filesystem::path, Error> file(const std::string& name);

  // Where the folder goes for the given environment: <xdgRuntimeDir>/com.quarlen.murla when xdgRuntimeDir
  // is an absolute path, else <tempDir>/com.quarlen.murla-<uid>.
  static std::filesystem::path preferredLocation(const std::optional<std::string>& xdgRuntimeDir,
                                                 const std::filesystem::path& tempDir, unsigned uid);

  // Picks and prepares the folder for the given environment: the preferred location, else the one in the
  // temporary directory, else a fresh "com.quarlen.murla-<uid>-XXXXXX" folder there.
  static std::expected<std::filesystem::path, Error> choose(const std::optional<std::string>& xdgRuntimeDir,
                                                            const std::filesystem::path& tempDir, unsigned uid);

  // Creates `folder` with mode 0700 (its parent must exist) or checks an existing one as described above.
  static std::expected<void, Error> ensurePrivate(const std::filesystem::path& folder);
};
