#pragma once
// Decides whether a stopped recording lasted long enough to transcribe. A recording started by a
// modifier-only hotkey and held for less than the minimum hold (at least 0.3 s) is taken for an
// accidental tap and discarded; one started by a hotkey with a key is always transcribed. A pure function:
// no state, no clock, no logging; callable from any thread.
#include <chrono>
#include <optional>
#include <string_view>

#include "MurlaCore/Keys/HotKey.h"

namespace RecordingDecisionEngine {
using Date = std::chrono::system_clock::time_point;

struct Context {
  HotKey hotkey;
  double minimumKeyTime = 0;  // seconds
  std::optional<Date> recordingStartTime;  // absent when unknown
  Date currentTime;

  friend bool operator==(const Context&, const Context&) = default;
};

enum class Decision { discardShortRecording, proceedToTranscription };

// The case name, for the caller's log line.
std::string_view description(Decision decision);

Decision decide(const Context& context);
}  // namespace RecordingDecisionEngine
