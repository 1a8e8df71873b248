/*
 * Writes, reads and moves files through POSIX calls and hands failures back as error codes. A
 * replacing write goes to a temporary file in the same folder and reaches its destination by a
 * rename, so the old contents stay until the new ones are complete. A move tries a rename that
 * refuses to replace, then a hard link, then an exclusive copy, depending on what the file system
 * supports. Setting a file aside repeats that move under numbered names until one is free.
 * Descriptors are closed by a small owner class on every return path.
 */
#include "MurlaCore/Storage/FileOperations.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <random>
#include <utility>

namespace fs = std::filesystem;

namespace Storage {
namespace {

// The generic category lets callers compare the code with std::errc values, as setAside does. Call
// it before anything else can change errno.
std::error_code lastError() { return {errno, std::generic_category()}; }

// Owns one descriptor, with -1 for none. It cannot be copied, since two owners would close the
// same number twice.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd = -1) : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  FileDescriptor& operator=(FileDescriptor&& other) noexcept {
    reset();
    fd_ = std::exchange(other.fd_, -1);
    return *this;
  }
  ~FileDescriptor() { reset(); }
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  // Closes now and answers whether close succeeded (a late write error can surface here).
  bool reset() {
    if (fd_ < 0) return true;
    // fd_ becomes -1 before close runs, so a failed close is not tried again by the destructor,
    // which might hit a descriptor reused elsewhere.
    const int result = ::close(std::exchange(fd_, -1));
    return result == 0;
  }

 private:
  int fd_;
};

// Loops because write may take only part of the data: of 100 bytes it may store 60, and the next
// round then offers the remaining 40. An interrupted call is repeated.
std::expected<void, std::error_code> writeAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t written = ::write(fd, data.data(), data.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(lastError());
    }
    data.remove_prefix(static_cast<size_t>(written));
  }
  return {};
}

// Flushing the folder makes a new or renamed entry in it durable, which flushing the file alone
// does not promise. Failure is not reported, as the file is already in place by then.
void syncFolder(const fs::path& folder) {
  FileDescriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd) ::fsync(fd.get());
}

std::string randomSuffix() {
  static thread_local std::mt19937_64 generator{std::random_device{}()};
  static constexpr char alphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string suffix;
  // The size of alphabet counts the closing NUL, hence the minus one: 37 - 1 gives indexes 0 to
  // 35.
  for (int i = 0; i < 8; ++i) suffix += alphabet[generator() % (sizeof(alphabet) - 1)];
  return suffix;
}

// Copies source into a new file at destination (which must not exist), flushed to the disk.
std::expected<void, std::error_code> copyExclusive(const fs::path& source, const fs::path& destination) {
  FileDescriptor in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
  if (!in) return std::unexpected(lastError());
  struct stat info {};
  if (::fstat(in.get(), &info) != 0) return std::unexpected(lastError());
  // O_EXCL upholds the no-replace rule for copies: an existing destination fails here with EEXIST,
  // before fail exists, so that file is never unlinked.
  FileDescriptor out(::open(destination.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, info.st_mode & 07777));
  if (!out) return std::unexpected(lastError());
  // The error arrives as an argument, built before close and unlink can overwrite errno.
  auto fail = [&](std::error_code error) -> std::expected<void, std::error_code> {
    out.reset();
    ::unlink(destination.c_str());
    return std::unexpected(error);
  };
  char buffer[1 << 16];
  for (;;) {
    const ssize_t got = ::read(in.get(), buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      return fail(lastError());
    }
    if (got == 0) break;
    if (auto written = writeAll(out.get(), {buffer, static_cast<size_t>(got)}); !written)
      return fail(written.error());
  }
  if (::fsync(out.get()) != 0) return fail(lastError());
  // Closing explicitly brings out a late write error while the half-made copy can still be
  // removed.
  if (!out.reset()) return fail(lastError());
  return {};
}

}  // namespace

std::expected<void, std::error_code> writeFileAtomically(const fs::path& destination, std::string_view contents) {
  const fs::path folder = destination.has_parent_path() ? destination.parent_path() : fs::path(".");
  fs::path temporary;
  FileDescriptor fd;
  // A new name is tried only when the last one was taken; any other error, such as a missing
  // folder, ends the loop at once.
  for (int attempt = 0; attempt < 100 && !fd; ++attempt) {
    // The temporary file shares the destination's folder because rename works only within one file
    // system.
    temporary = folder / ("." + destination.filename().string() + ".tmp-" + randomSuffix());
    fd = FileDescriptor(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (!fd && errno != EEXIST) return std::unexpected(lastError());
  }
  if (!fd) return std::unexpected(std::make_error_code(std::errc::file_exists));

  auto fail = [&](std::error_code error) -> std::expected<void, std::error_code> {
    fd.reset();
    ::unlink(temporary.c_str());
    return std::unexpected(error);
  };
  struct stat existing {};
  // fchmod is not subject to the umask, so the old mode carries over exactly. Without an existing
  // file the mode given to open stands.
  if (::stat(destination.c_str(), &existing) == 0) ::fchmod(fd.get(), existing.st_mode & 07777);
  if (auto written = writeAll(fd.get(), contents); !written) return fail(written.error());
  // The data must be on the disk before the rename, or a power loss could leave the final name
  // pointing at incomplete contents.
  if (::fsync(fd.get()) != 0) return fail(lastError());
  if (!fd.reset()) return fail(lastError());
  if (::rename(temporary.c_str(), destination.c_str()) != 0) return fail(lastError());
  syncFolder(folder);
  return {};
}

std::expected<std::optional<std::string>, std::error_code> readFileIfExists(const fs::path& path) {
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) {
    if (errno == ENOENT) return std::optional<std::string>{};
    return std::unexpected(lastError());
  }
  std::string contents;
  char buffer[1 << 16];
  for (;;) {
    const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(lastError());  // EISDIR for a folder
    }
    if (got == 0) break;
    contents.append(buffer, static_cast<size_t>(got));
  }
  return std::optional<std::string>(std::move(contents));
}

// Each method used here refuses an existing destination by itself. Checking for one beforehand
// would leave a gap in which another process could create it.
std::expected<void, std::error_code> moveFileNoReplace(const fs::path& source, const fs::path& destination) {
  if (::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, destination.c_str(), RENAME_NOREPLACE) == 0) {
    syncFolder(destination.parent_path());
    return {};
  }
  // Saved at once, because the calls below set errno again.
  const int error = errno;
  if (error == EINVAL || error == ENOSYS) {
    // The file system cannot rename without replacing: a hard link fails on an existing name too.
    if (::link(source.c_str(), destination.c_str()) == 0) {
      ::unlink(source.c_str());
      return {};
    }
    // EPERM is the answer of a file system without hard links and EXDEV that of a link across file
    // systems; both go on to the copy. An existing destination gives EEXIST and is returned.
    if (errno != EPERM && errno != EXDEV) return std::unexpected(lastError());
  } else if (error != EXDEV) {
    return std::unexpected(std::error_code(error, std::generic_category()));
  }
  if (auto copied = copyExclusive(source, destination); !copied) return copied;
  syncFolder(destination.parent_path());
  // The source goes last, once the copy and its folder entry have been flushed, so at no moment is
  // there no complete file.
  if (::unlink(source.c_str()) != 0) {
    const auto unlinkError = lastError();
    ::unlink(destination.c_str());  // keep one copy only, in its old place
    return std::unexpected(unlinkError);
  }
  return {};
}

std::expected<fs::path, std::error_code> setAside(const fs::path& path, std::chrono::system_clock::time_point now) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  std::tm utc{};
  // The _r form fills a local struct instead of a static one shared between threads.
  gmtime_r(&seconds, &utc);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);
  const std::string base = path.filename().string() + ".corrupt-" + stamp;
  // The first try has no number, so a second file in the same second ends in "-2". After 999 taken
  // names it gives up with file_exists.
  for (int n = 1; n < 1000; ++n) {
    fs::path target = path.parent_path() / (n == 1 ? base : base + "-" + std::to_string(n));
    auto moved = moveFileNoReplace(path, target);
    if (moved) return target;
    // Only a taken name is worth another try; a missing source, for instance, would fail the same
    // way each time.
    if (moved.error() != std::errc::file_exists) return std::unexpected(moved.error());
  }
  return std::unexpected(std::make_error_code(std::errc::file_exists));
}

}  // namespace Storage
