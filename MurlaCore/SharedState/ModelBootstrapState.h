#pragma once
// Whether the selected transcription model is ready, and how far its first download has come. Shared in
// memory under the name "modelBootstrapState": the root feature's model check and the model download fill
// it, the dictation reads it before every recording (and refuses to start while the model is not ready).
#include <optional>
#include <string>

#include "MurlaCore/Shared/Shared.h"

struct ModelBootstrapState {
  bool isModelReady = true;
  double progress = 1.0;                 // fraction of the model download done, 0 … 1
  std::optional<std::string> lastError;  // text of the last download failure
  std::optional<std::string> modelIdentifier;
  std::optional<std::string> modelDisplayName;

  friend bool operator==(const ModelBootstrapState&, const ModelBootstrapState&) = default;
};

// Every holder opens it with the initial record above (ready, progress 1).
inline SharedKey<ModelBootstrapState> modelBootstrapStateKey() {
  return SharedKey<ModelBootstrapState>{.name = "modelBootstrapState"};
}
