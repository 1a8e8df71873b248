#pragma once
// TranscriptionError values for failures that pass through the service unchanged: an engine's own
// failure, a file-system failure, a cancelled request.
#include <system_error>

#include "Murla/Clients/Transcription/TranscriptionError.h"
#include "Murla/Platform/SpeechEngines/SpeechRecognizer.h"

namespace TranscriptionErrors {
TranscriptionError fromSpeechEngine(const SpeechEngineError& error);  // cancelled becomes cancelled()
TranscriptionError fromFileSystem(const std::error_code& error, const std::string& what);
TranscriptionError cancelled();
}  // namespace TranscriptionErrors
