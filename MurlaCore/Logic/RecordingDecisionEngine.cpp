/*
 * Turns the two times in the context into elapsed seconds and compares them with a threshold. A
 * hotkey with a key settles the answer before that threshold is looked at.
 */
#include "MurlaCore/Logic/RecordingDecisionEngine.h"

#include <algorithm>

#include "MurlaCore/Logic/HotKeyProcessor.h"

namespace RecordingDecisionEngine {
std::string_view description(Decision decision) {
  switch (decision) {
    case Decision::discardShortRecording: return "discardShortRecording";
    case Decision::proceedToTranscription: return "proceedToTranscription";
  }
  return "";
}

Decision decide(const Context& context) {
  double elapsed = context.recordingStartTime
                       ? std::chrono::duration<double>(context.currentTime - *context.recordingStartTime).count()
                       : 0.0;
  if (context.hotkey.key) return Decision::proceedToTranscription;
  // The larger minimum wins: 0.2 s is raised to the 0.3 s floor, 0.5 s stays.
  double threshold = std::max(HotKeyProcessor::modifierOnlyMinimumHold, context.minimumKeyTime);
  return elapsed >= threshold ? Decision::proceedToTranscription : Decision::discardShortRecording;
}
}  // namespace RecordingDecisionEngine
