#pragma once
// The failures of the refinement service, each with the message shown to the user.
//
//   invalidEndpoint            "Invalid refine endpoint: <endpoint>"
//   network                    "Refine request failed: <description of the transport failure>"
//   badStatus                  "Refine endpoint returned HTTP <status>"
//   decodingFailed             "Failed to decode refine response: <description>"
//   bundledModelMissing        "Refine model <id> is not downloaded yet. Open Settings → Refine to download it."
//   bundled                    "Bundled refine failed: <text>"
//   emptyResponse              "Refine endpoint returned an empty response"
//   timedOut                   "Refine request timed out"
//   bundledRuntimeUnavailable  a fixed text: this build has no in-process runtime
//   unimplemented              "Unimplemented: '<operation>'" (a client record built without the operation)
#include <string>
#include <string_view>

struct RefineError {
  enum class Kind {
    invalidEndpoint,
    network,
    badStatus,
    decodingFailed,
    bundledModelMissing,
    bundled,
    emptyResponse,
    timedOut,
    bundledRuntimeUnavailable,
    unimplemented,
  };

  Kind kind = Kind::network;
  // The payload: the endpoint, the underlying failure's description, the model identifier, the
  // in-process failure text or the operation's name, by kind. Empty for the kinds without one.
  std::string detail;
  long status = 0;  // badStatus only

  static RefineError invalidEndpoint(std::string endpoint) { return {Kind::invalidEndpoint, std::move(endpoint)}; }
  static RefineError network(std::string description) { return {Kind::network, std::move(description)}; }
  static RefineError badStatus(long status) { return {Kind::badStatus, {}, status}; }
  static RefineError decodingFailed(std::string description) { return {Kind::decodingFailed, std::move(description)}; }
  static RefineError bundledModelMissing(std::string id) { return {Kind::bundledModelMissing, std::move(id)}; }
  static RefineError bundled(std::string text) { return {Kind::bundled, std::move(text)}; }
  static RefineError emptyResponse() { return {Kind::emptyResponse}; }
  static RefineError timedOut() { return {Kind::timedOut}; }
  static RefineError bundledRuntimeUnavailable() { return {Kind::bundledRuntimeUnavailable}; }
  // Used by Operation for an operation the record was built without.
  static RefineError unimplemented(std::string_view operation) { return {Kind::unimplemented, std::string(operation)}; }

  // The user-facing description.
  std::string message() const;

  bool operator==(const RefineError&) const = default;
};
