/*
 * Turns a refine failure into the one sentence shown to the user, chosen by kind and completed
 * with detail or, for a bad HTTP status, with the numeric status.
 */
#include "Murla/Clients/LLMRefinementClient/RefineError.h"

std::string RefineError::message() const {
  switch (kind) {
    case Kind::invalidEndpoint: return "Invalid refine endpoint: " + detail;
    case Kind::network: return "Refine request failed: " + detail;
    case Kind::badStatus: return "Refine endpoint returned HTTP " + std::to_string(status);
    case Kind::decodingFailed: return "Failed to decode refine response: " + detail;
    case Kind::bundledModelMissing:
      return "Refine model " + detail + " is not downloaded yet. Open Settings → Refine to download it.";
    case Kind::bundled: return "Bundled refine failed: " + detail;
    case Kind::emptyResponse: return "Refine endpoint returned an empty response";
    case Kind::timedOut: return "Refine request timed out";
    case Kind::bundledRuntimeUnavailable:
      return "The in-process refine runtime is not compiled into this build. Build the language-model engine "
             "(llama.cpp, fetched by scripts/engines.sh) and link it into the application, then rebuild; or "
             "switch Refine to an Ollama server in Settings → Refine.";
    case Kind::unimplemented: return "Unimplemented: '" + detail + "'";
  }
  // Each enumerator returns above, so this is reached only by a kind value outside the
  // enumeration. The switch has no default label, which lets the compiler warn when a new kind has
  // no text here.
  return {};
}
