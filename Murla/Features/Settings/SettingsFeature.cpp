#include "Murla/Features/Settings/SettingsFeature.h"

#include "MurlaCore/Store/Store.h"

namespace {
using F = SettingsFeature;
using FEffect = Effect<F::Action>;
}  // namespace

bool SettingsFeature::State::operator==(const State& other) const {
  return languages == other.languages && currentModifiers == other.currentModifiers &&
         currentPasteLastModifiers == other.currentPasteLastModifiers &&
         remappingScratchpadText == other.remappingScratchpadText &&
         availableInputDevices == other.availableInputDevices &&
         defaultInputDeviceName == other.defaultInputDeviceName && modelDownload == other.modelDownload &&
         shouldFlashModelSection == other.shouldFlashModelSection &&
         availableRefineModels == other.availableRefineModels &&
         refineConnectionState == other.refineConnectionState && refineModelsError == other.refineModelsError &&
         refineModelDownload == other.refineModelDownload;
}

Effect<SettingsFeature::Action> SettingsFeature::reduce(State& state, const Action& action) {
  // 1. The binding write.
  if (const auto* b = std::get_if<binding>(&action)) b->action.apply(state);

  // 2 and 3. The children, on their slices.
  FEffect children = FEffect::none();
  if (const auto* child = std::get_if<modelDownload>(&action)) {
    children = scopeReducer<Action>(state.modelDownload, child->action, &ModelDownloadFeature::reduce,
                                    [](ModelDownloadFeature::Action a) { return Action{modelDownload{std::move(a)}}; });
  } else if (const auto* child = std::get_if<refineModelDownload>(&action)) {
    children = scopeReducer<Action>(state.refineModelDownload, child->action, &RefineModelDownloadFeature::reduce,
                                    [](RefineModelDownloadFeature::Action a) {
                                      return Action{refineModelDownload{std::move(a)}};
                                    });
  }

  // 4. The feature's own reduce: the edits, the hotkey recorder, the settings task and the Refine
  // settings are not answered yet, so no other action changes anything.
  return children;
}

void PrintTo(const SettingsFeature::State& state, std::ostream* os) {
  *os << "{shouldFlashModelSection: " << std::boolalpha << state.shouldFlashModelSection
      << ", languages: " << state.languages.size() << ", inputDevices: " << state.availableInputDevices.size()
      << ", refineModels: " << state.availableRefineModels.size() << "}";
}
