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
#include "MurlaCore/Storage/FileOperations.h"
#include "MurlaCore/Store/Clock.h"
#include "Murla/Platform/Http/BackgroundSha256.h"
#include "Murla/Platform/Http/HttpUrl.h"
#include "Murla/Platform/Http/SafePath.h"
#include "Murla/Platform/Http/Sha256.h"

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

std::string lowerCased(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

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
    FileDescriptor fd(::open(partial.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644));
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
      HubFile file{entry["path"].get<std::string>(), std::nullopt, std::nullopt};
      if (auto size = entry.find("size"); size != entry.end() && size->is_number_integer()) {
        file.sizeBytes = size->get<std::int64_t>();
      }
      if (auto lfs = entry.find("lfs"); lfs != entry.end() && lfs->is_object()) {
        if (auto size = lfs->find("size"); size != lfs->end() && size->is_number_integer()) {
          file.sizeBytes = size->get<std::int64_t>();
        }
        if (auto oid = lfs->find("oid"); oid != lfs->end() && oid->is_string() && Sha256::isHexDigest(oid->get<std::string>())) {
          file.sha256 = lowerCased(oid->get<std::string>());
        }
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

namespace {

// The validator kept beside a ".partial": only a strong ETag can make a range conditional.
fs::path etagPath(const fs::path& partial) { return partial.string() + ".etag"; }

std::optional<std::string> strongEtag(const HttpResponseHead& head) {
  auto etag = head.header("etag");
  if (!etag || etag->empty() || etag->starts_with("W/")) return std::nullopt;
  return etag;
}

std::optional<std::string> keptEtag(const fs::path& partial) {
  auto text = Storage::readFileIfExists(etagPath(partial));
  if (!text || !*text || (*text)->empty() || (*text)->find_first_of("\r\n") != std::string::npos) return std::nullopt;
  return **text;
}

void forgetEtag(const fs::path& partial) {
  std::error_code ec;
  fs::remove(etagPath(partial), ec);
}

// One download of one file into its locked ".partial": the attempts, the digest, the checks at the end.
// The bytes are written in blocks; with a listed digest the blocks are lent by the digest's own thread and
// handed to it once written, so that the digest runs beside the transfer and covers exactly what was
// written.
class FileTransfer {
 public:
  // digest: for a file with a listed SHA-256, the digest its bytes go into.
  FileTransfer(const HttpClient& http, const HuggingFaceHub::Config& config, const Logger& log, const HubFile& file,
               std::string url, fs::path partial, FileDescriptor& fd, std::optional<Sha256> digest)
      : http_(http), config_(config), log_(log), file_(file), url_(std::move(url)), partial_(std::move(partial)),
        fd_(fd) {
    if (digest) hash_.emplace(std::move(*digest), blockBytes);
    else plainBlock_.resize(blockBytes);
  }

  // Brings the ".partial" to the whole file, or fails keeping what arrived (for a later resume).
  std::expected<void, HubError> fetch(const HuggingFaceHub::ByteProgress& onBytes, std::stop_token stop);
  // Size and digest against the listing; a wrong digest removes the ".partial". Answers the size.
  std::expected<std::int64_t, HubError> verify();

 private:
  bool startOver();
  std::expected<void, HubError> hashKeptPart(std::int64_t offset, const std::stop_token& stop);
  std::span<char> block() { return hash_ ? hash_->block() : std::span<char>(plainBlock_); }
  // Takes bytes into the block being filled; answers how many fitted.
  std::size_t take(std::string_view bytes);
  bool blockIsFull() const { return filled_ == blockBytes; }
  // Writes the block's bytes at the end of the ".partial" and hands them to the digest.
  bool writeBlock();

  const HttpClient& http_;
  const HuggingFaceHub::Config& config_;
  const Logger& log_;
  const HubFile& file_;
  const std::string url_;
  const fs::path partial_;
  FileDescriptor& fd_;
  std::optional<BackgroundSha256> hash_;  // over the bytes [0, hashed_) of the ".partial"
  std::vector<char> plainBlock_;          // the block when there is no digest
  std::size_t filled_ = 0;                // bytes in the block not yet written
  std::int64_t hashed_ = 0;
};

bool FileTransfer::startOver() {
  forgetEtag(partial_);
  if (hash_) hash_->reset();
  hashed_ = 0;
  filled_ = 0;
  return ::startOver(fd_.get());
}

std::size_t FileTransfer::take(std::string_view bytes) {
  const std::size_t n = std::min(bytes.size(), blockBytes - filled_);
  std::memcpy(block().data() + filled_, bytes.data(), n);
  filled_ += n;
  return n;
}

bool FileTransfer::writeBlock() {
  if (filled_ == 0) return true;
  if (!writeAll(fd_.get(), block().data(), filled_)) return false;
  if (hash_) hash_->submit(filled_);
  hashed_ += static_cast<std::int64_t>(filled_);
  filled_ = 0;
  return true;
}

// Reads what an earlier download left, once, so that the digest covers the whole file.
std::expected<void, HubError> FileTransfer::hashKeptPart(std::int64_t offset, const std::stop_token& stop) {
  if (!hash_ || hashed_ == offset) return {};
  if (hashed_ > offset) {
    hash_->reset();
    hashed_ = 0;
  }
  while (hashed_ < offset) {
    if (stop.stop_requested()) return std::unexpected(fromHttp(HttpError{HttpError::Kind::cancelled, "cancelled"}));
    const auto into = hash_->block();
    const auto want = static_cast<std::size_t>(std::min<std::int64_t>(offset - hashed_, static_cast<std::int64_t>(into.size())));
    const ssize_t n = ::pread(fd_.get(), into.data(), want, hashed_);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::unexpected(fileSystemError("Could not read", partial_, n < 0 ? errno : EIO));
    hash_->submit(static_cast<std::size_t>(n));
    hashed_ += n;
  }
  return {};
}

std::expected<void, HubError> FileTransfer::fetch(const HuggingFaceHub::ByteProgress& onBytes, std::stop_token stop) {
  const auto expected = file_.sizeBytes;
  const auto removeIfEmpty = [&] {
    struct stat st {};
    std::error_code ec;
    if (::fstat(fd_.get(), &st) == 0 && st.st_size == 0) {
      fs::remove(partial_, ec);
      forgetEtag(partial_);
    }
  };
  for (int attempt = 0;; ++attempt) {
    filled_ = 0;
    std::int64_t offset = ::lseek(fd_.get(), 0, SEEK_END);
    // Bytes kept from an earlier response are resumed only when something can show that the rest belongs
    // to the same file: the ETag they came with (asked for again with If-Range) or the listed digest
    // (checked over the whole file at the end). Without either, a file that changed meanwhile would be
    // spliced from two versions, so it is fetched again from the start.
    const auto etag = offset > 0 ? keptEtag(partial_) : std::nullopt;
    const bool provable = etag || file_.sha256;
    if (offset < 0 || (expected && offset > *expected) || (offset > 0 && !provable)) {
      if (offset > 0 && !provable) log_.info("%{public}s: nothing shows the kept part is of the same file; downloading it again", file_.path);
      if (!startOver()) return std::unexpected(fileSystemError("Could not truncate", partial_, errno));
      offset = 0;
    }
    if (offset > 0 && onBytes) onBytes(offset);  // a resumed download shows what it has at once
    if (auto hashed = hashKeptPart(offset, stop); !hashed) return hashed;
    if (expected && offset == *expected && offset > 0) return {};  // complete but never renamed

    HttpRequest request;
    request.url = url_;
    request.idleTimeout = config_.idleTimeout;
    request.totalTimeout = config_.totalTimeout;
    if (offset > 0) {
      request.headers.emplace_back("Range", "bytes=" + std::to_string(offset) + "-");
      if (etag) request.headers.emplace_back("If-Range", *etag);
    }

    std::int64_t written = 0;  // bytes of this response on disk
    std::optional<HuggingFaceHub::Clock::time_point> lastReport;
    int writeError = 0;
    long refusedStatus = 0;
    bool restart = false;

    const auto report = [&] {
      if (onBytes) onBytes(offset + written);
    };
    const auto flush = [&] {
      const auto bytes = static_cast<std::int64_t>(filled_);
      if (!writeBlock()) {
        writeError = errno;
        return false;
      }
      written += bytes;
      return true;
    };

    HttpClient::StreamHandlers handlers;
    handlers.onStatus = [&](const HttpResponseHead& head) {
      const auto served = strongEtag(head);
      if (head.status == 206 && offset > 0) {
        const auto range = head.header("content-range");
        const bool sameFile = !etag || !served || *served == *etag;
        if (sameFile && range && range->starts_with("bytes " + std::to_string(offset) + "-")) return true;
        restart = true;
        return false;
      }
      if (isSuccess(head.status)) {
        if (offset > 0) {
          if (!startOver()) {
            writeError = errno;
            return false;
          }
          offset = 0;
        }
        if (served) (void)Storage::writeFileAtomically(etagPath(partial_), *served);
        else forgetEtag(partial_);
        return true;
      }
      if (head.status == 416 && offset > 0) restart = true;
      else refusedStatus = head.status;
      return false;
    };
    handlers.onData = [&](std::string_view chunk) {
      while (!chunk.empty()) {
        chunk.remove_prefix(take(chunk));
        if (!blockIsFull()) break;
        if (!flush()) return false;
        const auto now = config_.now();
        if (!lastReport || now - *lastReport > config_.progressInterval) {
          report();
          lastReport = now;
        }
      }
      return true;
    };

    log_.debug("Downloading %{public}s from byte %ld", HttpUrl::forLog(url_), offset);
    auto status = http_.stream(request, handlers, stop);
    if (writeError) return std::unexpected(fileSystemError("Could not write", partial_, writeError));
    if (!status) {
      // What arrived before the break is kept, so that a connection that keeps breaking still advances.
      if (!flush()) return std::unexpected(fileSystemError("Could not write", partial_, writeError));
      const bool cancelled = status.error().kind == HttpError::Kind::cancelled;
      log_.log(cancelled ? LogLevel::info : LogLevel::error, "Download of %{public}s failed: %{public}s",
               HttpUrl::forLog(url_), status.error().message);
      removeIfEmpty();
      return std::unexpected(fromHttp(status.error()));
    }
    if (refusedStatus) {
      removeIfEmpty();
      return std::unexpected(badStatus(refusedStatus));
    }
    if (restart) {
      if (attempt > 0) return std::unexpected(badStatus(*status));
      log_.info("%{public}s changed or cannot be resumed; downloading it again", file_.path);
      if (!startOver()) return std::unexpected(fileSystemError("Could not truncate", partial_, errno));
      continue;
    }
    if (!flush()) return std::unexpected(fileSystemError("Could not write", partial_, writeError));
    report();
    return {};
  }
}

std::expected<std::int64_t, HubError> FileTransfer::verify() {
  if (::fdatasync(fd_.get()) != 0) return std::unexpected(fileSystemError("Could not write", partial_, errno));
  struct stat st {};
  if (::fstat(fd_.get(), &st) != 0) return std::unexpected(fileSystemError("Could not read", partial_, errno));
  std::error_code ec;
  if (file_.sizeBytes && st.st_size != *file_.sizeBytes) {
    // Longer than listed can never become right; shorter may still be resumed.
    if (st.st_size > *file_.sizeBytes) {
      fs::remove(partial_, ec);
      forgetEtag(partial_);
    }
    return std::unexpected(hubError(HubError::Kind::sizeMismatch, "Downloaded " + file_.path + " has " +
                                                                      std::to_string(st.st_size) + " bytes, expected " +
                                                                      std::to_string(*file_.sizeBytes)));
  }
  if (hash_ && hashed_ == st.st_size) {
    const std::string digest = hash_->hexDigest();
    if (digest != *file_.sha256) {
      fs::remove(partial_, ec);
      forgetEtag(partial_);
      log_.error("Downloaded %{public}s has SHA-256 %{public}s, expected %{public}s", file_.path, digest, *file_.sha256);
      return std::unexpected(hubError(HubError::Kind::checksumMismatch,
                                      "Downloaded " + file_.path + " is damaged (checksum mismatch)"));
    }
  } else if (hash_) {
    return std::unexpected(hubError(HubError::Kind::fileSystem, "Could not check " + file_.path + ": the file changed while it was read"));
  }
  return static_cast<std::int64_t>(st.st_size);
}

}  // namespace

std::expected<std::int64_t, HubError> HuggingFaceHub::download(std::string_view repo, const HubFile& requested,
                                                                const fs::path& root, const ByteProgress& onBytes,
                                                                std::stop_token stop) const {
  if (!isValidRepositoryId(repo)) {
    return std::unexpected(hubError(HubError::Kind::invalidRepository, "Invalid model repository: " + std::string(repo)));
  }
  if (requested.sha256 && !Sha256::isHexDigest(*requested.sha256)) {
    return std::unexpected(hubError(HubError::Kind::decoding, "Not a SHA-256 digest for " + requested.path));
  }
  HubFile file = requested;
  if (file.sha256) file.sha256 = lowerCased(*file.sha256);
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
  // Without libcrypto a listed digest cannot be checked: nothing is fetched that could not be.
  std::optional<Sha256> digest;
  if (file.sha256) {
    auto made = Sha256::make();
    if (!made) {
      return std::unexpected(hubError(HubError::Kind::libraryMissing,
                                      "Downloads cannot be checked: " + made.error().message()));
    }
    digest.emplace(std::move(*made));
  }

  std::error_code ec;
  fs::create_directories(destination->parent_path(), ec);
  if (ec) return std::unexpected(fileSystemError("Could not create", destination->parent_path(), ec.value()));

  const fs::path partial = destination->string() + ".partial";
  auto locked = openLockedPartial(partial, log(), stop);
  if (!locked) return std::unexpected(locked.error());
  FileDescriptor fd = std::move(*locked);
  // The download waited for may have finished the file.
  if (isComplete(root, file)) {
    struct stat st {};
    if (::fstat(fd.get(), &st) == 0 && st.st_size == 0) fs::remove(partial, ec);
    return completeSize();
  }
  // A final name of the wrong size is a leftover (another revision, a damaged copy): fetch it anew.
  fs::remove(*destination, ec);

  FileTransfer transfer(http_, config_, log(), file, fileUrl(repo, file.path), partial, fd, std::move(digest));
  if (auto fetched = transfer.fetch(onBytes, stop); !fetched) return std::unexpected(fetched.error());
  // The lock is held until the file has its final name (the descriptor closes on return), so that a
  // download waiting for this one finds either the ".partial" or the complete file, never a moment between.
  auto size = transfer.verify();
  if (!size) return size;
  if (::rename(partial.c_str(), destination->c_str()) != 0) {
    return std::unexpected(fileSystemError("Could not rename", partial, errno));
  }
  forgetEtag(partial);
  return size;
}
