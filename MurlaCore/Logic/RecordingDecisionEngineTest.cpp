/*
 * Runs a table of contexts through decide and checks the outcome of each. The rows sit on and just
 * beside the threshold, then cover an unknown start, a hotkey with a key and a clock that moved
 * backwards. Times are given as plain seconds and become time points just before the call.
 */
#include "MurlaCore/Logic/RecordingDecisionEngine.h"

#include <gtest/gtest.h>

namespace {
using RecordingDecisionEngine::Decision;
using Date = RecordingDecisionEngine::Date;

// Rounds to the nearest clock tick instead of truncating. The double nearest 100.3 is slightly
// below it, so truncation would lose a tick and the hold from 100.0 would fall short of 0.3 s.
Date atSeconds(double seconds) {
  return Date{} + std::chrono::round<Date::duration>(std::chrono::duration<double>(seconds));
}

TEST(RecordingDecisionEngine, Decisions) {
  const HotKey optionOnly{std::nullopt, {Modifier::option}};
  const HotKey withKey{KeyboardKey::k, {Modifier::command}};
  struct Row {
    const char* name;
    HotKey hotkey;
    double minimumKeyTime;
    std::optional<double> start;
    double now;
    Decision expected;
  };
  const Row rows[] = {
      {"just under the floor", optionOnly, 0.2, 100.0, 100.29, Decision::discardShortRecording},
      {"exactly the floor", optionOnly, 0.2, 100.0, 100.3, Decision::proceedToTranscription},
      {"long hold", optionOnly, 0.2, 100.0, 102.0, Decision::proceedToTranscription},
      {"under a longer minimum", optionOnly, 0.5, 100.0, 100.45, Decision::discardShortRecording},
      {"exactly a longer minimum", optionOnly, 0.5, 100.0, 100.5, Decision::proceedToTranscription},
      {"minimum below the floor", optionOnly, 0.0, 100.0, 100.29, Decision::discardShortRecording},
      {"unknown start, modifier-only", optionOnly, 0.2, std::nullopt, 100.0, Decision::discardShortRecording},
      {"unknown start, with key", withKey, 0.2, std::nullopt, 100.0, Decision::proceedToTranscription},
      {"very short with key", withKey, 0.2, 100.0, 100.01, Decision::proceedToTranscription},
      {"clock went backwards", optionOnly, 0.2, 100.0, 99.0, Decision::discardShortRecording},
  };
  for (const auto& row : rows) {
    RecordingDecisionEngine::Context context{row.hotkey, row.minimumKeyTime,
                                             row.start ? std::optional(atSeconds(*row.start)) : std::nullopt, atSeconds(row.now)};
    auto decision = RecordingDecisionEngine::decide(context);
    // Comparing the names lets a failure print the decision as readable text.
    EXPECT_EQ(RecordingDecisionEngine::description(decision), RecordingDecisionEngine::description(row.expected))
        << row.name;
  }
}
}  // namespace
