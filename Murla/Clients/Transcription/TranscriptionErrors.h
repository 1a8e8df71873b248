#pragma once
// TranscriptionError values for failures that pass through the service unchanged (an engine's own
// failure, a file-system failure, a cancelled request), and those raised in more than one place.
#include <system_error>

#include "Murla/Clients/Transcription/TranscriptionError.h"
#include "Murla/Platform/SpeechEngines/SpeechRecognizer.h"

namespace TranscriptionErrors {
TranscriptionError fromSpeechEngine(const SpeechEngineError& error);  // cancelled becomes cancelled()
TranscriptionError fromFileSystem(const std::error_code& error, const std::string& what);
TranscriptionError cancelled();
// True for cancelled(): the caller stopped the work, nothing failed.
bool isCancelled(const TranscriptionError& error);
TranscriptionError builtInUnavailable();     // the built-in recogniser's model is not installed
TranscriptionError parakeetNotInitialized();  // no Parakeet engine behind the service
TranscriptionError emptyModelName();          // a download or load asked for no model
}  // namespace TranscriptionErrors
