#pragma once
// Our own small interface over an in-process language model, so that the refine runner and its tests can
// use llama.cpp or a fake the same way.
//
// generate() formats the conversation with the model's chat template, then samples the assistant's
// answer until the model ends it, maxTokens is reached or the context is full. `onText` (optional)
// receives the answer as it grows, in pieces that never split a UTF-8 character, on the calling thread.
// Calls on one model are serialised inside it; a stop request ends a generation early with
// Code::cancelled.
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>

struct ChatMessage {
  std::string role;  // "system", "user" or "assistant"
  std::string content;
};

struct GenerationOptions {
  float temperature = 0.7f;            // 0: always the most likely token
  float topP = 0.9f;                   // nucleus sampling; 1 switches it off
  int maxTokens = 512;
  std::optional<std::uint32_t> seed;   // absent: a random seed per generation
};

struct LanguageModelError {
  enum class Code {
    modelMissing,             // no file at the model's path
    modelInvalid,             // not a model the engine loads, or cut short
    loadFailed,               // the engine refused the model (out of memory, unsupported architecture)
    chatTemplateUnsupported,  // the model's chat template is none the engine can apply
    promptTooLong,            // the formatted prompt does not fit the context
    generationFailed,
    cancelled,
  };
  Code code;
  std::string message;
};

class LanguageModel {
 public:
  virtual ~LanguageModel() = default;

  virtual std::expected<std::string, LanguageModelError> generate(
      std::span<const ChatMessage> messages, const GenerationOptions& options,
      const std::function<void(std::string_view)>& onText = {}, std::stop_token stop = {}) = 0;
};
