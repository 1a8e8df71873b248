/*
 * Translates failures of the shared hub into the download service's own error and words each error
 * for the user. Kinds with a fixed text build it around the identifier, status or operation; the
 * others pass their detail through unchanged.
 */
#include "Murla/Clients/RefineModelDownloadClient/RefineDownloadError.h"

#include "Murla/Platform/Http/HuggingFaceHub.h"

RefineDownloadError RefineDownloadError::fromHub(const HubError& error, std::string_view repository) {
  switch (error.kind) {
    case HubError::Kind::invalidRepository: return invalidRepo(std::string(repository));
    case HubError::Kind::badStatus: return badStatus(error.status);
    // The transport's kind is carried along because isCancelled depends on it; the 0 only fills
    // the status field before it.
    case HubError::Kind::http: return {Kind::http, error.message, 0, error.httpKind};
    case HubError::Kind::decoding: return {Kind::decoding, error.message};
    case HubError::Kind::unsafePath: return {Kind::unsafePath, error.message};
    case HubError::Kind::fileSystem: return {Kind::fileSystem, error.message};
    case HubError::Kind::sizeMismatch: return {Kind::sizeMismatch, error.message};
    case HubError::Kind::checksumMismatch: return {Kind::checksumMismatch, error.message};
    case HubError::Kind::libraryMissing: return {Kind::libraryMissing, error.message};
  }
  // Reached for a kind without a case above. httpKind keeps its default, transport, so the result
  // never counts as cancelled.
  return {Kind::http, error.message};
}

std::string RefineDownloadError::message() const {
  switch (kind) {
    case Kind::invalidRepo: return "Invalid model repository: " + detail;
    case Kind::badStatus: return "HuggingFace returned HTTP " + std::to_string(status);
    case Kind::noFiles: return "No model files found in " + detail;
    case Kind::unimplemented: return "Unimplemented: '" + detail + "'";
    case Kind::fileSystem:
    case Kind::http:
    case Kind::decoding:
    case Kind::unsafePath:
    case Kind::sizeMismatch:
    case Kind::checksumMismatch:
    case Kind::libraryMissing: return detail;
  }
  return detail;
}
