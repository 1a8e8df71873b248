#pragma once
// Settings of the optional "Refine" pass, in which a local language model cleans up each transcript:
// whether it runs, which runtime runs the model (in-process on a downloaded GGUF model, or an Ollama
// server over HTTP), the models, the endpoint, the system prompt and the sampling and failure options.
// Stored inside the settings file under "refine".
//
// JSON form: an object with the nine field names as keys, always all written, in field order. On reading
// a missing or null key takes its default; a present value of another JSON kind, or a "runtimeMode" other
// than "bundled" and "ollama", fails the decoding. Present values are taken as they are (no range tests),
// except that a "bundledModelID" naming a catalogue model by its retired repository reads as its current one.
#include <array>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "MurlaCore/Models/RefineModelCatalog.h"
#include "MurlaCore/Settings/RefineDefaultSystemPrompt.h"
#include "MurlaCore/Storage/JSONCoding.h"

enum class RefineRuntimeMode { bundled, ollama };

inline constexpr std::array<RefineRuntimeMode, 2> allRefineRuntimeModes{RefineRuntimeMode::bundled,
                                                                        RefineRuntimeMode::ollama};
std::string_view rawValue(RefineRuntimeMode mode);
std::optional<RefineRuntimeMode> refineRuntimeModeFromRawValue(std::string_view text);

struct RefineSettings {
  // The local Ollama server; the refinement engine appends the API paths.
  static constexpr std::string_view defaultEndpoint = "http://127.0.0.1:11434";
  static constexpr std::string_view defaultModel = "gemma4:e4b";
  static constexpr std::string_view defaultSystemPrompt = refineDefaultSystemPrompt;

  bool isEnabled = false;
  RefineRuntimeMode runtimeMode = RefineRuntimeMode::bundled;
  std::string bundledModelID{RefineModelCatalog::defaultModelID};  // a catalogue repository
  std::string endpoint{defaultEndpoint};
  std::string model{defaultModel};  // model name on the Ollama server
  std::string systemPrompt{defaultSystemPrompt};
  double temperature = 0.2;
  double timeoutSeconds = 8.0;  // of one request to the Ollama server
  bool fallbackOnError = true;  // deliver the unrefined transcript when refining fails

  // systemPrompt with every "{appName}" replaced by appName (or "an unknown app" when absent or empty),
  // then every "{bundleID}" by bundleID (or "unknown"): plain, case-sensitive, left to right.
  std::string resolvedSystemPrompt(std::optional<std::string_view> appName,
                                   std::optional<std::string_view> bundleID) const;

  JSON toJSON() const;
  static std::expected<RefineSettings, DecodingError> fromJSON(const JSON& json);

  bool operator==(const RefineSettings&) const = default;
};
