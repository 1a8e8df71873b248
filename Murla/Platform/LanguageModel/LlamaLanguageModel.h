#pragma once
// A GGUF model loaded into llama.cpp (CPU only), with one context of `contextLength` tokens.
//
// The chat template is the model's own ("tokenizer.chat_template") unless the load options name one of
// llama.cpp's built-in templates ("chatml", "llama3", …); llama.cpp recognises a template by its
// markers, and a model whose template it does not recognise fails generate() with
// Code::chatTemplateUnsupported.
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>

#include "Murla/Platform/LanguageModel/LanguageModel.h"

struct llama_model;
struct llama_context;

struct LlamaLoadOptions {
  int contextLength = 4096;                 // tokens; capped by the model's training context
  int threads = 0;                          // 0: EngineThreads::foreground(), at each generation
  std::optional<std::string> chatTemplate;  // a built-in template name, instead of the model's own
};

class LlamaLanguageModel final : public LanguageModel {
 public:
  // `progress` (optional) receives 0 … 1 while the weights load, on the calling thread; a stop request
  // ends the load with Code::cancelled.
  static std::expected<std::unique_ptr<LlamaLanguageModel>, LanguageModelError> load(
      const std::filesystem::path& modelFile, const LlamaLoadOptions& options = {},
      const std::function<void(double)>& progress = {}, std::stop_token stop = {});
  ~LlamaLanguageModel() override;

  std::expected<std::string, LanguageModelError> generate(std::span<const ChatMessage> messages,
                                                          const GenerationOptions& options,
                                                          const std::function<void(std::string_view)>& onText = {},
                                                          std::stop_token stop = {}) override;

  // The conversation as the model sees it, ending with the assistant's turn.
  std::expected<std::string, LanguageModelError> formatPrompt(std::span<const ChatMessage> messages) const;

  int contextLength() const;

 private:
  LlamaLanguageModel(llama_model* model, llama_context* context, std::string chatTemplate, int threads);

  std::mutex mutex_;
  llama_model* model_;
  llama_context* context_;
  std::string chatTemplate_;
  int threads_;  // as loaded; 0: chosen for each generation from the cores free then
};
