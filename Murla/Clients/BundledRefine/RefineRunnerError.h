#pragma once
// The failures of the in-process refine runner.
//
//   modelDirectoryMissing      "Refine model directory not found at <path>. Download the model from Settings → Refine."
//   loadFailed                 "Failed to load refine model: <text>"
//   generationFailed           "Refine generation failed: <text>"
//   bundledRuntimeUnavailable  a fixed text: this build has no in-process runtime
#include <string>

struct RefineRunnerError {
  enum class Kind { modelDirectoryMissing, loadFailed, generationFailed, bundledRuntimeUnavailable };

  Kind kind = Kind::generationFailed;
  std::string detail;  // the model's path, or the failure text

  static RefineRunnerError modelDirectoryMissing(std::string path) { return {Kind::modelDirectoryMissing, std::move(path)}; }
  static RefineRunnerError loadFailed(std::string text) { return {Kind::loadFailed, std::move(text)}; }
  static RefineRunnerError generationFailed(std::string text) { return {Kind::generationFailed, std::move(text)}; }
  static RefineRunnerError bundledRuntimeUnavailable() { return {Kind::bundledRuntimeUnavailable}; }

  std::string message() const {
    switch (kind) {
      case Kind::modelDirectoryMissing:
        return "Refine model directory not found at " + detail + ". Download the model from Settings → Refine.";
      case Kind::loadFailed: return "Failed to load refine model: " + detail;
      case Kind::generationFailed: return "Refine generation failed: " + detail;
      case Kind::bundledRuntimeUnavailable:
        return "The language-model runtime (llama.cpp) is not compiled into this build. Build the engines "
               "(scripts/engines.sh), link the llama library into the application and rebuild.";
    }
    return detail;
  }

  bool operator==(const RefineRunnerError&) const = default;
};
