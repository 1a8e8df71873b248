#include "Murla/Platform/Http/HuggingFaceHub.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>

#include "MurlaCore/Logging/MurlaLog.h"
#include "MurlaCore/Store/Clock.h"
#include "Murla/Platform/Http/HttpUrl.h"
#include "Murla/Platform/Http/SafePath.h"

namespace fs = std::filesystem;

namespace {

constexpr size_t blockBytes = 65'536;

HubError hubError(HubError::Kind kind, std::string message) {
  HubError e;
  e.kind = kind;
  e.message = std::move(message);
  return e;
}

HubError fromHttp(const HttpError& http) {
  HubError e = hubError(HubError::Kind::http, http.message);
  e.httpKind = http.kind;
  return e;
}

HubError badStatus(long status) {
  HubError e = hubError(HubError::Kind::badStatus, "HuggingFace returned HTTP " + std::to_string(status));
  e.status = status;
  return e;
}

HubError fileSystemError(const std::string& what, const fs::path& path, int error) {
  return hubError(HubError::Kind::fileSystem, what + " " + path.string() + ": " + std::strerror(error));
}

bool isSuccess(long status) { return status >= 200 && status <= 299; }

bool validRepositoryPart(std::string_view part) {
  if (part.empty() || part.size() > 96) return false;
  for (char c : part) {
    const bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                         c == '_' || c == '.';
    if (!allowed) return false;
  }
  if (part.front() == '-' || part.front() == '.' || part.back() == '-' || part.back() == '.') return false;
  return part.find("--") == std::string_view::npos && part.find("..") == std::string_view::npos;
}

// Owns a file descriptor.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  FileDescriptor& operator=(FileDescriptor&&) = delete;
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() { close(); }
  int get() const { return fd_; }
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

bool writeAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool startOver(int fd) { return ::ftruncate(fd, 0) == 0 && ::lseek(fd, 0, SEEK_SET) == 0; }

// How often a download waiting for another one of the same file looks again (a stop ends the wait at once).
constexpr std::chrono::milliseconds lockRetryInterval{50};

// Opens "<file>.partial" and holds an exclusive lock on it for as long as the descriptor lives, so that
// two downloads of one file (a cancelled one still stopping and its restart, or two callers) never write
// into it at once: the later one waits until the earlier one has stopped, then carries on from what it
// left. When the earlier one renamed or removed the file meanwhile, the name is opened afresh.
std::expected<FileDescriptor, HubError> openLockedPartial(const fs::path& partial, const Logger& log,
                                                          std::stop_token stop) {
  bool announced = false;
  for (;;) {
    FileDescriptor fd(::open(partial.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (fd.get() < 0) return std::unexpected(fileSystemError("Could not open", partial, errno));
    while (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
      if (errno == EINTR) continue;
      if (errno != EWOULDBLOCK) return std::unexpected(fileSystemError("Could not lock", partial, errno));
      if (!announced) {
        log.info("Waiting for another download of %{public}s to stop", partial.filename().string());
        announced = true;
      }
      if (!::Clock::live().sleep(lockRetryInterval, stop)) {
        return std::unexpected(fromHttp(HttpError{HttpError::Kind::cancelled, "cancelled"}));
      }
    }
    struct stat held {}, named {};
    if (::fstat(fd.get(), &held) != 0) return std::unexpected(fileSystemError("Could not read", partial, errno));
    if (::lstat(partial.c_str(), &named) == 0 && named.st_ino == held.st_ino && named.st_dev == held.st_dev) return fd;
  }
}

}  // namespace

std::string HuggingFaceHub::defaultEndpoint() {
  const char* env = std::getenv("HF_ENDPOINT");
  std::string endpoint = env && *env ? env : "https://huggingface.co";
  while (endpoint.size() > 1 && endpoint.back() == '/') endpoint.pop_back();
  return endpoint;
}

bool HuggingFaceHub::isValidRepositoryId(std::string_view id) {
  const size_t slash = id.find('/');
  if (slash == std::string_view::npos || id.find('/', slash + 1) != std::string_view::npos) return false;
  return validRepositoryPart(id.substr(0, slash)) && validRepositoryPart(id.substr(slash + 1));
}

std::optional<std::string> HuggingFaceHub::folderName(std::string_view id) {
  if (!isValidRepositoryId(id)) return std::nullopt;
  std::string name(id);
  name[name.find('/')] = '_';
  return name;
}

bool HuggingFaceHub::isComplete(const fs::path& root, const HubFile& file) {
  auto path = SafePath::joinInside(root, file.path);
  if (!path) return false;
  struct stat st {};
  if (::lstat(path->c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  return !file.sizeBytes || st.st_size == *file.sizeBytes;
}

HuggingFaceHub::HuggingFaceHub() : HuggingFaceHub(Config{}) {}
HuggingFaceHub::HuggingFaceHub(Config config) : config_(std::move(config)) {}

const Logger& HuggingFaceHub::log() const { return config_.logger ? *config_.logger : MurlaLog::models(); }

std::string HuggingFaceHub::listingUrl(std::string_view repo) const {
  return config_.endpoint + "/api/models/" + std::string(repo) + "/tree/main?recursive=1";
}

std::string HuggingFaceHub::fileUrl(std::string_view repo, std::string_view path) const {
  std::string encoded;
  size_t start = 0;
  while (start <= path.size()) {
    const size_t slash = path.find('/', start);
    const size_t end = slash == std::string_view::npos ? path.size() : slash;
    if (end > start) {
      if (!encoded.empty()) encoded += '/';
      encoded += HttpUrl::encodePathSegment(path.substr(start, end - start));
    }
    start = end + 1;
  }
  return config_.endpoint + "/" + std::string(repo) + "/resolve/main/" + encoded;
}

std::expected<std::vector<HubFile>, HubError> HuggingFaceHub::listFiles(std::string_view repo,
                                                                         std::stop_token stop) const {
  if (!isValidRepositoryId(repo)) {
    return std::unexpected(hubError(HubError::Kind::invalidRepository, "Invalid model repository: " + std::string(repo)));
  }
  HttpRequest request;
  request.url = listingUrl(repo);
  request.idleTimeout = config_.idleTimeout;
  request.totalTimeout = config_.totalTimeout;
  log().debug("Listing %{public}s", HttpUrl::forLog(request.url));
  auto response = http_.fetch(request, std::move(stop));
  if (!response) {
    log().error("Listing %{public}s failed: %{public}s", HttpUrl::forLog(request.url), response.error().message);
    return std::unexpected(fromHttp(response.error()));
  }
  if (!isSuccess(response->status)) return std::unexpected(badStatus(response->status));

  std::vector<HubFile> files;
  try {
    const auto listing = nlohmann::json::parse(response->body);
    if (!listing.is_array()) throw std::runtime_error("the listing is not a JSON array");
    for (const auto& entry : listing) {
      if (!entry.is_object() || !entry.contains("type") || !entry.contains("path") || !entry["type"].is_string() ||
          !entry["path"].is_string()) {
        throw std::runtime_error("a listing entry lacks a text \"type\" or \"path\"");
      }
      if (entry["type"].get<std::string>() != "file") continue;
      HubFile file{entry["path"].get<std::string>(), std::nullopt};
      if (auto size = entry.find("size"); size != entry.end() && size->is_number_integer()) {
        file.sizeBytes = size->get<std::int64_t>();
      }
      files.push_back(std::move(file));
    }
  } catch (const std::exception& e) {
    return std::unexpected(hubError(HubError::Kind::decoding, std::string("The listing could not be read: ") + e.what()));
  }
  for (const auto& file : files) {
    if (!SafePath::isPlainRelative(file.path)) {
      log().error("Listing of %{public}s names an unsafe path %{public}s", std::string(repo), file.path);
      return std::unexpected(hubError(HubError::Kind::unsafePath, "Unsafe file path in repository listing: " + file.path));
    }
  }
  return files;
}

std::expected<std::int64_t, HubError> HuggingFaceHub::download(std::string_view repo, const HubFile& file,
                                                                const fs::path& root, const ByteProgress& onBytes,
                                                                std::stop_token stop) const {
  if (!isValidRepositoryId(repo)) {
    return std::unexpected(hubError(HubError::Kind::invalidRepository, "Invalid model repository: " + std::string(repo)));
  }
  const auto destination = SafePath::joinInside(root, file.path);
  if (!destination) {
    return std::unexpected(hubError(HubError::Kind::unsafePath, "Unsafe file path in repository: " + file.path));
  }
  const auto completeSize = [&] {
    std::error_code ec;
    const auto size = fs::file_size(*destination, ec);
    return ec ? std::int64_t{0} : static_cast<std::int64_t>(size);
  };
  if (isComplete(root, file)) return completeSize();

  std::error_code ec;
  fs::create_directories(destination->parent_path(), ec);
  if (ec) return std::unexpected(fileSystemError("Could not create", destination->parent_path(), ec.value()));

  const fs::path partial = destination->string() + ".partial";
  auto locked = openLockedPartial(partial, log(), stop);
  if (!locked) return std::unexpected(locked.error());
  FileDescriptor fd = std::move(*locked);
  const auto removeIfEmpty = [&] {
    struct stat st {};
    if (::fstat(fd.get(), &st) == 0 && st.st_size == 0) fs::remove(partial, ec);
  };
  // The download waited for may have finished the file.
  if (isComplete(root, file)) {
    removeIfEmpty();
    return completeSize();
  }
  // A final name of the wrong size is a leftover (another revision, a damaged copy): fetch it anew.
  fs::remove(*destination, ec);

  const auto expected = file.sizeBytes;
  const std::string url = fileUrl(repo, file.path);

  for (int attempt = 0;; ++attempt) {
    std::int64_t offset = ::lseek(fd.get(), 0, SEEK_END);
    if (offset < 0 || (expected && offset > *expected)) {
      if (!startOver(fd.get())) return std::unexpected(fileSystemError("Could not truncate", partial, errno));
      offset = 0;
    }
    if (expected && offset == *expected && offset > 0) break;  // complete but never renamed

    HttpRequest request;
    request.url = url;
    request.idleTimeout = config_.idleTimeout;
    request.totalTimeout = config_.totalTimeout;
    if (offset > 0) request.headers.emplace_back("Range", "bytes=" + std::to_string(offset) + "-");

    std::vector<char> buffer;
    buffer.reserve(blockBytes);
    std::int64_t written = 0;  // bytes of this response on disk
    std::optional<Clock::time_point> lastReport;
    int writeError = 0;
    long refusedStatus = 0;
    bool restart = false;

    const auto report = [&] {
      if (onBytes) onBytes(offset + written);
    };
    const auto flush = [&] {
      if (!buffer.empty() && !writeAll(fd.get(), buffer.data(), buffer.size())) {
        writeError = errno;
        return false;
      }
      written += static_cast<std::int64_t>(buffer.size());
      buffer.clear();
      return true;
    };

    HttpClient::StreamHandlers handlers;
    handlers.onStatus = [&](const HttpResponseHead& head) {
      if (head.status == 206 && offset > 0) {
        const auto range = head.header("content-range");
        if (range && range->starts_with("bytes " + std::to_string(offset) + "-")) return true;
        restart = true;
        return false;
      }
      if (isSuccess(head.status)) {
        if (offset > 0) {
          if (!startOver(fd.get())) {
            writeError = errno;
            return false;
          }
          offset = 0;
        }
        return true;
      }
      if (head.status == 416 && offset > 0) restart = true;
      else refusedStatus = head.status;
      return false;
    };
    handlers.onData = [&](std::string_view chunk) {
      while (!chunk.empty()) {
        const size_t take = std::min(chunk.size(), blockBytes - buffer.size());
        buffer.insert(buffer.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(take));
        chunk.remove_prefix(take);
        if (buffer.size() < blockBytes) break;
        if (!flush()) return false;
        const auto now = config_.now();
        if (!lastReport || now - *lastReport > config_.progressInterval) {
          report();
          lastReport = now;
        }
      }
      return true;
    };

    log().debug("Downloading %{public}s from byte %ld", HttpUrl::forLog(url), offset);
    auto status = http_.stream(request, handlers, stop);
    if (writeError) return std::unexpected(fileSystemError("Could not write", partial, writeError));
    if (!status) {
      const bool cancelled = status.error().kind == HttpError::Kind::cancelled;
      log().log(cancelled ? LogLevel::info : LogLevel::error, "Download of %{public}s failed: %{public}s",
                HttpUrl::forLog(url), status.error().message);
      removeIfEmpty();
      return std::unexpected(fromHttp(status.error()));
    }
    if (refusedStatus) {
      removeIfEmpty();
      return std::unexpected(badStatus(refusedStatus));
    }
    if (restart) {
      if (attempt > 0) return std::unexpected(badStatus(*status));
      if (!startOver(fd.get())) return std::unexpected(fileSystemError("Could not truncate", partial, errno));
      continue;
    }
    if (!flush()) return std::unexpected(fileSystemError("Could not write", partial, writeError));
    report();
    break;
  }

  if (::fdatasync(fd.get()) != 0) return std::unexpected(fileSystemError("Could not write", partial, errno));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return std::unexpected(fileSystemError("Could not read", partial, errno));
  // The lock is held until the file has its final name (the descriptor closes on return), so that a
  // download waiting for this one finds either the ".partial" or the complete file, never a moment between.
  if (expected && st.st_size != *expected) {
    // Longer than listed can never become right; shorter may still be resumed.
    if (st.st_size > *expected) fs::remove(partial, ec);
    HubError e = hubError(HubError::Kind::sizeMismatch, "Downloaded " + file.path + " has " + std::to_string(st.st_size) +
                                                            " bytes, expected " + std::to_string(*expected));
    return std::unexpected(e);
  }
  if (::rename(partial.c_str(), destination->c_str()) != 0) {
    return std::unexpected(fileSystemError("Could not rename", partial, errno));
  }
  return static_cast<std::int64_t>(st.st_size);
}
