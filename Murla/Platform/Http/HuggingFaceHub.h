#pragma once
// The Hugging Face model hub: repository listing and file download, shared by every model download of
// the application (refine models, Whisper and Parakeet models).
//
// Contract:
// - Blocking calls, any thread; a HuggingFaceHub value holds only its configuration and may be shared.
// - Repository identifiers must pass isValidRepositoryId before they reach a URL or a folder name;
//   every call refuses an invalid one with HubError::Kind::invalidRepository.
// - The hub's address is `Config::endpoint`: by default $HF_ENDPOINT (trailing "/" removed) or
//   "https://huggingface.co". Requests: "{endpoint}/api/models/{repo}/tree/main?recursive=1" (listing)
//   and "{endpoint}/{repo}/resolve/main/{path, each segment percent-encoded}" (download).
// - A file is downloaded to "<destination>.partial" and renamed to its final name only once it is
//   complete: of the listed size when the listing gives one, and of the listed SHA-256 (the LFS object
//   id) when it gives that. A final name therefore always means a complete, verified file. A digest
//   that differs removes the ".partial" (Kind::checksumMismatch), so the next attempt starts from zero.
//   The digest is taken on a thread of its own over exactly the bytes written, block by block as they are
//   written, so it keeps up with the transfer; a resumed part is read once more, never the whole.
// - An interrupted download leaves the ".partial" with every byte received before the break, and beside
//   it "<destination>.partial.etag", the strong ETag of the response it came from. The next download
//   resumes it with a byte range only when something shows the rest belongs to the same file: that ETag,
//   sent as "If-Range", or the listed SHA-256, checked over the whole file. A server whose file changed
//   meanwhile answers the whole file (200) to the If-Range, which is written from byte 0, never appended;
//   a 206 whose ETag differs from the kept one restarts the file too. With neither ETag nor digest the
//   kept part is dropped and the file fetched from byte 0, since two versions could otherwise be spliced.
// - Paths from a listing are joined to the destination folder only through SafePath::joinInside: never
//   absolute, never "..", never through a symbolic link.
// - Progress: `onBytes` receives the bytes of the file present so far (a resumed part included) on the
//   calling thread: a resumed part at once, before anything is asked of the server; then at most once per
//   `Config::progressInterval` while data arrives (the first block always reports) and once more when the
//   file is complete.
// - Cancellation through the stop token fails the call with Kind::http / HttpError::Kind::cancelled and
//   keeps the ".partial" for a later resume.
// - Two downloads of the same file never write into it at once (a cancelled download still stopping and
//   its restart, say): the later one waits, logging that it does, until the earlier has stopped, then
//   resumes from its ".partial" or answers the file it completed. A stop also ends the wait.
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "Murla/Platform/Http/HttpClient.h"

class Logger;

// One file of a repository listing.
struct HubFile {
  std::string path;                       // repository path, "/"-separated
  std::optional<std::int64_t> sizeBytes;  // from the listing, when it gives one
  std::optional<std::string> sha256;      // lower-case hex digest of the content, for files kept in LFS
  bool operator==(const HubFile&) const = default;
};

struct HubError {
  enum class Kind {
    invalidRepository,  // the identifier is not "owner/name" of the allowed characters
    badStatus,          // the hub answered with a status outside 200-299 (`status`)
    http,               // transport failure, time-out or cancellation (`httpKind`)
    decoding,           // the listing is not a JSON array of {"type", "path"} objects
    unsafePath,         // a listed path is absolute, holds "..", or would pass through a link
    fileSystem,         // a folder or file could not be created, written or renamed
    sizeMismatch,       // the downloaded file is not of the size the listing gave
    checksumMismatch,   // the downloaded file's SHA-256 is not the one the listing gave ("checksum mismatch")
    libraryMissing,     // a library the download needs cannot be opened (the message names it)
  };
  Kind kind = Kind::http;
  long status = 0;
  HttpError::Kind httpKind = HttpError::Kind::transport;
  std::string message;  // human-readable description
};

class HuggingFaceHub {
 public:
  using Clock = std::chrono::steady_clock;
  using ByteProgress = std::function<void(std::int64_t bytesOfFile)>;

  struct Config {
    std::string endpoint = defaultEndpoint();
    std::chrono::milliseconds idleTimeout{30'000};      // without any data
    std::chrono::milliseconds totalTimeout{3'600'000};  // per request
    std::chrono::milliseconds progressInterval{100};
    std::function<Clock::time_point()> now = [] { return Clock::now(); };
    const Logger* logger = nullptr;  // category of the caller; MurlaLog::models() when null
  };

  // $HF_ENDPOINT without trailing "/", or "https://huggingface.co" when unset or empty.
  static std::string defaultEndpoint();

  // "owner/name": each part 1 to 96 characters of A-Z a-z 0-9 "-" "_" ".", not starting or ending with
  // "-" or ".", and holding neither "--" nor "..".
  static bool isValidRepositoryId(std::string_view id);

  // The folder name of a repository: the identifier with "/" replaced by "_"; nothing for an invalid one.
  // Never empty, ".", ".." and never holding "/".
  static std::optional<std::string> folderName(std::string_view id);

  // Whether root/file.path exists as a regular file (not a link) and, when file.sizeBytes is known, has
  // that size. An unsafe path is never complete.
  static bool isComplete(const std::filesystem::path& root, const HubFile& file);

  HuggingFaceHub();
  explicit HuggingFaceHub(Config config);
  const Config& config() const { return config_; }

  // The files of the repository's main revision, recursively, in the hub's order. Entries of another
  // type than "file" are left out. An entry's "lfs" object, when present, gives the size and the SHA-256
  // ("oid"; one that is not 64 hex digits is ignored). Fails with invalidRepository, badStatus, http,
  // decoding, or unsafePath when any listed file path is not a plain relative path.
  std::expected<std::vector<HubFile>, HubError> listFiles(std::string_view repo, std::stop_token stop = {}) const;

  // Downloads one file of the repository to root/file.path (sub-folders created) and answers its size in
  // bytes. A file already complete there (isComplete) is not fetched again and reports no progress.
  // file.sha256, when given, must be 64 hex digits (either case); anything else fails with decoding. A
  // listed digest that cannot be checked (libcrypto cannot be opened) fails with libraryMissing before
  // anything is fetched.
  std::expected<std::int64_t, HubError> download(std::string_view repo, const HubFile& file,
                                                 const std::filesystem::path& root, const ByteProgress& onBytes,
                                                 std::stop_token stop = {}) const;

  // The URLs of the two requests (for tests and log lines).
  std::string listingUrl(std::string_view repo) const;
  std::string fileUrl(std::string_view repo, std::string_view path) const;

 private:
  const Logger& log() const;

  Config config_;
  HttpClient http_;
};
