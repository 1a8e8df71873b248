#pragma once
// A failure of the transcription service: a domain, a negative code and a message for the user.
//   "TranscriptionClient"  -1 the Whisper engine did not initialise for the model, -3 empty model name
//   "AppleSpeech"          -1 recognition not allowed, -2 no recogniser for the language
//                          (the built-in recogniser keeps the stored identifier's domain)
//   "Parakeet"             -1 not initialised, -4 unsupported variant
//   "ParakeetFlash"        -1, -2 the streaming model's failures
//   "ParakeetClipPreparer" the clip-padding failures (code -1 unsupported format, -2 buffer allocation)
//   "SpeechEngine"         an engine's own failure, passed on (code: the negated SpeechEngineError code - 1)
//   "FileSystem"           a file-system failure, passed on (code: the negated errno)
//   "ModelDownload"        the model repository's failures (code: -1 - HubError::Kind; -8 no such model,
//                          -9 checksum mismatch, -10 a library the download needs is missing)
//   "Cancelled"            the caller's stop token ended the request (code -1)
#include <optional>
#include <string>

struct TranscriptionError {
  std::string domain;
  int code = 0;
  std::string message;
  std::optional<std::string> failingURL;  // a transfer failure: the URL that failed, when known

  bool isCancellation() const { return domain == "Cancelled"; }
  bool operator==(const TranscriptionError&) const = default;
};
