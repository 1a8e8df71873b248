#pragma once
// The in-process refine runner: keeps one language model loaded and generates with it.
//
// generate() loads the model file when it is not the one loaded (a failed load keeps the model loaded
// before, and the next call tries again), formats the system and user turns with the model's chat
// template and samples with the given temperature and top-p 1.0 until the model ends its answer or the
// answer reaches maxTokens × 8 characters (user-perceived characters; the last piece is kept whole, so
// the answer may run a few characters past). It answers the text trimmed of white space.
//
// Thread-safety: callable from any thread. The loaded model and its file are read and written under a
// lock that is not held while a model loads or generates, so a call never waits for a load another call
// has begun; the load that finishes last decides what is loaded. Generations on one model run one at a
// time (the model serialises them). A stop request ends a load or a generation as generationFailed /
// loadFailed with the engine's "cancelled" text.
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>

#include "Murla/Clients/BundledRefine/RefineRunnerError.h"
#include "Murla/Platform/LanguageModel/LanguageModel.h"
#include "Murla/Platform/LanguageModel/LlamaLanguageModel.h"

class RefineRunner {
 public:
  using Loader = std::function<std::expected<std::shared_ptr<LanguageModel>, LanguageModelError>(
      const std::filesystem::path& modelFile, std::stop_token stop)>;

  // llama.cpp on the GGUF file, CPU only; by default a context of 4096 tokens and threads chosen from the
  // machine's cores.
  static Loader llamaLoader(LlamaLoadOptions options = {});

  explicit RefineRunner(Loader loader = llamaLoader());

  std::expected<std::string, RefineRunnerError> generate(const std::filesystem::path& modelFile,
                                                         const std::string& systemPrompt,
                                                         const std::string& userMessage, int maxTokens,
                                                         double temperature, std::stop_token stop = {});

  // The file of the model now loaded; nothing before the first successful load.
  std::optional<std::filesystem::path> loadedModelFile() const;

 private:
  std::expected<std::shared_ptr<LanguageModel>, RefineRunnerError> load(const std::filesystem::path& modelFile,
                                                                        std::stop_token stop);

  Loader loader_;
  mutable std::mutex mutex_;
  std::optional<std::filesystem::path> loadedModelFile_;
  std::shared_ptr<LanguageModel> model_;
};
