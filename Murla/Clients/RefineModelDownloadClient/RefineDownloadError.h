#pragma once
// The failures of the refine model download service. The service's own three carry fixed messages:
//
//   invalidRepo  "Invalid model repository: <identifier>"  (also: an identifier that is not "owner/name")
//   badStatus    "HuggingFace returned HTTP <status>"
//   noFiles      "No model files found in <identifier>"
//
// The others pass on what went wrong underneath, with its own description: a file-system failure, the
// transport (time-out and cancellation included, see httpKind), an unreadable listing, a listed path that
// would leave the model folder, a file that arrived with another size or SHA-256 than listed, a library
// the download needs that cannot be opened (named), or an operation the client record was built without.
#include <string>
#include <string_view>

#include "Murla/Platform/Http/HttpClient.h"

struct HubError;

struct RefineDownloadError {
  enum class Kind {
    invalidRepo,
    badStatus,
    noFiles,
    fileSystem,
    http,
    decoding,
    unsafePath,
    sizeMismatch,
    unimplemented,
    checksumMismatch,
    libraryMissing,
  };

  Kind kind = Kind::fileSystem;
  std::string detail;  // the identifier (invalidRepo, noFiles), the operation, or the underlying description
  long status = 0;     // badStatus
  HttpError::Kind httpKind = HttpError::Kind::transport;  // http

  static RefineDownloadError invalidRepo(std::string id) { return {Kind::invalidRepo, std::move(id)}; }
  static RefineDownloadError badStatus(long status) { return {Kind::badStatus, {}, status}; }
  static RefineDownloadError noFiles(std::string id) { return {Kind::noFiles, std::move(id)}; }
  static RefineDownloadError fileSystem(std::string description) { return {Kind::fileSystem, std::move(description)}; }
  // Used by Operation for an operation the record was built without.
  static RefineDownloadError unimplemented(std::string_view operation) {
    return {Kind::unimplemented, std::string(operation)};
  }
  // The shared hub's failure, for a download of `repository`.
  static RefineDownloadError fromHub(const HubError& error, std::string_view repository);

  bool isCancelled() const { return kind == Kind::http && httpKind == HttpError::Kind::cancelled; }

  // The user-facing description.
  std::string message() const;

  bool operator==(const RefineDownloadError&) const = default;
};
