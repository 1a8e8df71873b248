#include "MurlaCore/Storage/PrivateTempDirectory.h"

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "MurlaCore/Logging/MurlaLog.h"

namespace fs = std::filesystem;

namespace {

PrivateTempDirectory::Error makeError(const fs::path& path, int err, std::string reason) {
  return {path, std::error_code(err, std::generic_category()), std::move(reason)};
}

fs::path systemTempDirectory() {
  std::error_code ec;
  fs::path dir = fs::temp_directory_path(ec);
  return ec ? fs::path("/tmp") : dir;
}

std::optional<std::string> environment(const char* name) {
  const char* value = std::getenv(name);
  if (!value) return std::nullopt;
  return std::string(value);
}

// A fresh private folder next to `preferred`, for when the preferred name is unusable.
std::expected<fs::path, PrivateTempDirectory::Error> makeUniqueFolder(const fs::path& preferred) {
  std::string pattern = preferred.string() + "-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr)
    return std::unexpected(makeError(preferred.parent_path(), errno, "cannot create a private folder"));
  return fs::path(pattern);  // mkdtemp creates it with mode 0700
}

struct Chosen {
  std::mutex mutex;
  std::optional<fs::path> location;
};

Chosen& chosen() {
  static Chosen c;
  return c;
}

}  // namespace

std::string PrivateTempDirectory::Error::message() const {
  return reason + " (" + path.string() + "): " + code.message();
}

fs::path PrivateTempDirectory::preferredLocation(const std::optional<std::string>& xdgRuntimeDir,
                                                 const fs::path& tempDir, unsigned uid) {
  const std::string name(MurlaCoreConstants::bundleIdentifier);
  if (xdgRuntimeDir && !xdgRuntimeDir->empty() && fs::path(*xdgRuntimeDir).is_absolute())
    return fs::path(*xdgRuntimeDir) / name;
  return tempDir / (name + "-" + std::to_string(uid));
}

std::expected<void, PrivateTempDirectory::Error> PrivateTempDirectory::ensurePrivate(const fs::path& folder) {
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
    return std::unexpected(makeError(folder, errno, "cannot create the temporary folder"));
  struct stat st {};
  if (lstat(folder.c_str(), &st) != 0) return std::unexpected(makeError(folder, errno, "cannot inspect the temporary folder"));
  if (!S_ISDIR(st.st_mode)) return std::unexpected(makeError(folder, ENOTDIR, "the temporary folder is not a directory"));
  if (st.st_uid != geteuid()) return std::unexpected(makeError(folder, EPERM, "the temporary folder belongs to another user"));
  if ((st.st_mode & 0777) != 0700 && chmod(folder.c_str(), 0700) != 0)
    return std::unexpected(makeError(folder, errno, "cannot restrict the temporary folder to its owner"));
  return {};
}

std::expected<fs::path, PrivateTempDirectory::Error> PrivateTempDirectory::choose(
    const std::optional<std::string>& xdgRuntimeDir, const fs::path& tempDir, unsigned uid) {
  const fs::path preferred = preferredLocation(xdgRuntimeDir, tempDir, uid);
  const fs::path shared = preferredLocation(std::nullopt, tempDir, uid);
  for (const fs::path& candidate : preferred == shared ? std::vector{shared} : std::vector{preferred, shared}) {
    auto ok = ensurePrivate(candidate);
    if (ok) return candidate;
    MurlaLog::app().error("Temporary folder unusable: %s", ok.error().message());
  }
  // Another user may hold the fixed name in the shared temporary directory: use a fresh folder instead.
  return makeUniqueFolder(shared);
}

std::expected<fs::path, PrivateTempDirectory::Error> PrivateTempDirectory::path() {
  auto& c = chosen();
  std::lock_guard lock(c.mutex);
  if (!c.location) {
    auto made = choose(environment("XDG_RUNTIME_DIR"), systemTempDirectory(), geteuid());
    if (!made) return made;
    c.location = *made;
    MurlaLog::app().info("Temporary files in %s", c.location->string());
    return *c.location;
  }
  if (auto ok = ensurePrivate(*c.location); !ok) return std::unexpected(ok.error());
  return *c.location;
}

std::expected<fs::path, PrivateTempDirectory::Error> PrivateTempDirectory::file(const std::string& name) {
  auto folder = path();
  if (!folder) return std::unexpected(folder.error());
  return *folder / name;
}
