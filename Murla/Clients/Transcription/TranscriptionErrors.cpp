/*
 * Builds the service's shared error values in one place, so that a domain and its code stay paired
 * wherever a failure arises.
 */
#include "Murla/Clients/Transcription/TranscriptionErrors.h"

namespace TranscriptionErrors {

// Cancellation is tested first, so a stopped engine reads like any other stopped request. The
// other codes shift by one: value 0 becomes -1, value 3 becomes -4.
TranscriptionError fromSpeechEngine(const SpeechEngineError& error) {
  if (error.code == SpeechEngineError::Code::cancelled) return cancelled();
  return {"SpeechEngine", -1 - static_cast<int>(error.code), error.message};
}

// Error value 2 becomes code -2.
TranscriptionError fromFileSystem(const std::error_code& error, const std::string& what) {
  return {"FileSystem", -error.value(), what + ": " + error.message()};
}

TranscriptionError cancelled() { return {"Cancelled", -1, "Transcription cancelled"}; }

bool isCancelled(const TranscriptionError& error) { return error.domain == "Cancelled"; }

TranscriptionError builtInUnavailable() {
  return {"AppleSpeech", -2, "The built-in speech recognizer is unavailable: its English model is not installed."};
}

TranscriptionError parakeetNotInitialized() { return {"Parakeet", -1, "Parakeet not initialized"}; }

TranscriptionError emptyModelName() { return {"TranscriptionClient", -3, "Cannot download model: Empty model name"}; }

}  // namespace TranscriptionErrors
