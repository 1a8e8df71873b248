#pragma once
// The recording service's vocabulary shared by its back ends and its log lines.
#include <string>
#include <string_view>

// "super-fast" keeps the capture engine running between recordings and starts each recording with up to
// 0.45 s of audio from before it; "standard" runs the engine only while recording.
enum class CaptureRecordingMode { standard, superFast };

// The back end that records a session.
enum class RecordingBackend { captureEngine, recorderFallback };

constexpr std::string_view rawValue(CaptureRecordingMode mode) {
  return mode == CaptureRecordingMode::superFast ? "super-fast" : "standard";
}
constexpr std::string_view rawValue(RecordingBackend backend) {
  return backend == RecordingBackend::captureEngine ? "capture-engine" : "recorder-fallback";
}

// A failure of the capture engine, as the service logs it: a domain ("SuperFastCapture"), a negative
// code and a description.
struct CaptureEngineError {
  std::string domain = "SuperFastCapture";
  int code = -1;
  std::string message;
  std::string description() const { return message; }
};
