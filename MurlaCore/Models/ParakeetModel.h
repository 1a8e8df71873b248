#pragma once
// The two Parakeet TDT speech models the application offers. The identifier is the model name stored in
// the settings (selectedModel) and handed to the transcription service.
#include <array>
#include <optional>
#include <string_view>

enum class ParakeetModel { englishV2, multilingualV3 };

inline constexpr std::array<ParakeetModel, 2> allParakeetModels{ParakeetModel::englishV2,
                                                                 ParakeetModel::multilingualV3};

constexpr std::string_view rawValue(ParakeetModel model) {
  switch (model) {
    case ParakeetModel::englishV2: return "parakeet-tdt-0.6b-v2-coreml";
    case ParakeetModel::multilingualV3: return "parakeet-tdt-0.6b-v3-coreml";
  }
  return {};
}

// Exact, case-sensitive match of the whole identifier.
constexpr std::optional<ParakeetModel> parakeetModelFromRawValue(std::string_view identifier) {
  for (ParakeetModel model : allParakeetModels)
    if (rawValue(model) == identifier) return model;
  return std::nullopt;
}
