/*
 * Runs a GGUF model through llama.cpp on the CPU, turning a conversation into an answer handed out
 * piece by piece. load() opens the model, makes one context for it and passes both to the object,
 * which frees them. generate() formats and tokenises the messages, decodes them in batches, then
 * samples one token at a time, decoding each so that the next can be sampled. The context is
 * cleared before each prompt is decoded, under a lock, so no conversation carries over into the
 * next.
 */
#include "Murla/Platform/LanguageModel/LlamaLanguageModel.h"

#include <llama.h>

#include <algorithm>
#include <exception>
#include <vector>

#include "Murla/Platform/EngineLogging/EngineLogging.h"
#include "MurlaCore/Shared/EngineThreads.h"

namespace {

LanguageModelError failure(LanguageModelError::Code code, std::string message) { return {code, std::move(message)}; }

struct LoadProgress {
  const std::function<void(double)>* report;
  std::stop_token* stop;
};

// llama.cpp stops loading when this returns false, the reverse of abortRequested, where true stops
// the work.
bool loadProgress(float fraction, void* data) {
  auto* progress = static_cast<LoadProgress*>(data);
  if (*progress->report) (*progress->report)(static_cast<double>(fraction));
  return !progress->stop->stop_requested();
}

bool abortRequested(void* stop) { return static_cast<std::stop_token*>(stop)->stop_requested(); }

int threadCount(int requested) {
  if (requested > 0) return requested;
  return EngineThreads::foreground();
}

// Length of the longest prefix of `text` that ends on a whole UTF-8 character.
std::size_t completeUtf8Prefix(std::string_view text) {
  std::size_t end = text.size();
  // Looks back for the lead byte of the last character, at most four bytes, the longest UTF-8
  // form. Text ending in E2 82 meets the lead E2 at back 2; it announces 3 bytes, more than the 2
  // present, so the prefix ends before it. A byte that is no valid lead counts as length 1 and is
  // not held back.
  for (std::size_t back = 1; back <= 4 && back <= text.size(); ++back) {
    unsigned char c = static_cast<unsigned char>(text[text.size() - back]);
    if ((c & 0xC0) == 0x80) continue;  // continuation byte: look further back
    std::size_t length = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 1;
    if (length > back) end = text.size() - back;
    break;
  }
  return end;
}

struct SamplerDeleter {
  void operator()(llama_sampler* sampler) const { llama_sampler_free(sampler); }
};

}  // namespace

LlamaLanguageModel::LlamaLanguageModel(llama_model* model, llama_context* context, std::string chatTemplate,
                                       int threads)
    : model_(model), context_(context), chatTemplate_(std::move(chatTemplate)), threads_(threads) {}

LlamaLanguageModel::~LlamaLanguageModel() {
  // The context refers to the model, so it goes first.
  llama_free(context_);
  llama_model_free(model_);
}

std::expected<std::unique_ptr<LlamaLanguageModel>, LanguageModelError> LlamaLanguageModel::load(
    const std::filesystem::path& modelFile, const LlamaLoadOptions& options,
    const std::function<void(double)>& progress, std::stop_token stop) {
  EngineLogging::installForLlama();
  std::error_code ec;
  if (!std::filesystem::is_regular_file(modelFile, ec))
    return std::unexpected(failure(LanguageModelError::Code::modelMissing, "No language model at " + modelFile.string()));

  LoadProgress report{&progress, &stop};
  llama_model_params modelParams = llama_model_default_params();
  modelParams.n_gpu_layers = 0;
  modelParams.progress_callback = loadProgress;
  modelParams.progress_callback_user_data = &report;
  llama_model* model = nullptr;
  try {
    model = llama_model_load_from_file(modelFile.c_str(), modelParams);
  } catch (const std::exception& e) {
    return std::unexpected(failure(LanguageModelError::Code::modelInvalid,
                                   "Cannot load " + modelFile.filename().string() + ": " + e.what()));
  }
  // Asked before the null check: a load stopped by the callback also returns null and would
  // otherwise pass for a damaged file. A stop that comes once the model is loaded still discards
  // it.
  if (stop.stop_requested()) {
    if (model) llama_model_free(model);
    return std::unexpected(failure(LanguageModelError::Code::cancelled, "Loading cancelled"));
  }
  if (!model)
    return std::unexpected(failure(LanguageModelError::Code::modelInvalid,
                                   "Not a complete GGUF model: " + modelFile.filename().string()));

  llama_context_params contextParams = llama_context_default_params();
  int trained = llama_model_n_ctx_train(model);
  // At least 64 tokens, but the length the model was trained for, if known, has the last word:
  // 8192 asked of a model trained for 4096 gives 4096.
  int length = std::max(64, options.contextLength);
  if (trained > 0) length = std::min(length, trained);
  contextParams.n_ctx = static_cast<std::uint32_t>(length);
  contextParams.n_batch = static_cast<std::uint32_t>(std::min(length, 512));
  contextParams.n_ubatch = contextParams.n_batch;
  contextParams.n_seq_max = 1;
  contextParams.n_threads = threadCount(options.threads);
  contextParams.n_threads_batch = contextParams.n_threads;
  contextParams.no_perf = true;
  llama_context* context = nullptr;
  try {
    context = llama_init_from_model(model, contextParams);
  } catch (const std::exception& e) {
    // No object owns the model yet, so the failures from here on must free it by hand.
    llama_model_free(model);
    return std::unexpected(failure(LanguageModelError::Code::loadFailed, std::string("Cannot create a context: ") + e.what()));
  }
  if (!context) {
    llama_model_free(model);
    return std::unexpected(failure(LanguageModelError::Code::loadFailed, "Cannot create a context for the model"));
  }

  std::string chatTemplate;
  if (options.chatTemplate) chatTemplate = *options.chatTemplate;
  else if (const char* own = llama_model_chat_template(model, nullptr)) chatTemplate = own;
  // Zero stands for an unset thread count: generate() then asks for the count anew each time
  // instead of staying with the one chosen here.
  return std::unique_ptr<LlamaLanguageModel>(
      new LlamaLanguageModel(model, context, std::move(chatTemplate), std::max(options.threads, 0)));
}

int LlamaLanguageModel::contextLength() const { return static_cast<int>(llama_n_ctx(context_)); }

std::expected<std::string, LanguageModelError> LlamaLanguageModel::formatPrompt(
    std::span<const ChatMessage> messages) const {
  std::vector<llama_chat_message> chat;
  std::size_t total = 0;
  for (const ChatMessage& message : messages) {
    // These are pointers into the caller's messages, which must stay unchanged until the template
    // is applied.
    chat.push_back({message.role.c_str(), message.content.c_str()});
    total += message.role.size() + message.content.size();
  }
  // A model without a template of its own gets llama.cpp's default (ChatML).
  const char* tmpl = chatTemplate_.empty() ? nullptr : chatTemplate_.c_str();
  // A first guess at the size: 100 bytes of messages give 712. The call returns the size it needs,
  // so a longer result is written again into a buffer grown to fit.
  std::string buffer(2 * total + 512, '\0');
  int32_t size = llama_chat_apply_template(tmpl, chat.data(), chat.size(), true, buffer.data(),
                                           static_cast<int32_t>(buffer.size()));
  if (size > static_cast<int32_t>(buffer.size())) {
    buffer.resize(static_cast<std::size_t>(size));
    size = llama_chat_apply_template(tmpl, chat.data(), chat.size(), true, buffer.data(), size);
  }
  if (size < 0)
    return std::unexpected(failure(LanguageModelError::Code::chatTemplateUnsupported,
                                   "The model's chat template is not one the engine can apply"));
  buffer.resize(static_cast<std::size_t>(size));
  return buffer;
}

std::expected<std::string, LanguageModelError> LlamaLanguageModel::generate(
    std::span<const ChatMessage> messages, const GenerationOptions& options,
    const std::function<void(std::string_view)>& onText, std::stop_token stop) {
  // Held for the whole generation, onText calls included, since the context's memory, thread count
  // and abort callback are shared between calls.
  std::lock_guard lock(mutex_);
  if (threads_ == 0) {
    const int threads = EngineThreads::foreground();
    llama_set_n_threads(context_, threads, threads);
  }
  auto prompt = formatPrompt(messages);
  if (!prompt) return std::unexpected(prompt.error());

  const llama_vocab* vocab = llama_model_get_vocab(model_);
  const int promptLength = static_cast<int>(prompt->size());
  // Without room for the tokens llama_tokenize returns their number negated, so -37 becomes a
  // count of 37. The last flag lets the template's markers become control tokens rather than plain
  // text.
  int count = -llama_tokenize(vocab, prompt->data(), promptLength, nullptr, 0, true, true);
  if (count <= 0)
    return std::unexpected(failure(LanguageModelError::Code::generationFailed, "The prompt could not be tokenised"));
  std::vector<llama_token> tokens(static_cast<std::size_t>(count));
  if (llama_tokenize(vocab, prompt->data(), promptLength, tokens.data(), count, true, true) != count)
    return std::unexpected(failure(LanguageModelError::Code::generationFailed, "The prompt could not be tokenised"));
  const int contextSize = contextLength();
  // Leaves room for at least one answer token: in a context of 2048 a prompt of 2046 is taken and
  // one of 2047 refused.
  if (count + 1 >= contextSize)
    return std::unexpected(failure(LanguageModelError::Code::promptTooLong,
                                   "The prompt takes " + std::to_string(count) + " tokens; the context holds " +
                                       std::to_string(contextSize)));

  llama_memory_clear(llama_get_memory(context_), true);
  llama_set_abort_callback(context_, abortRequested, &stop);
  // The callback holds the address of this call's stop token. Clearing it on every way out keeps
  // the context from using a dangling pointer later.
  struct ClearAbort {
    llama_context* context;
    ~ClearAbort() { llama_set_abort_callback(context, nullptr, nullptr); }
  } clearAbort{context_};

  auto decodeFailure = [&](int32_t status) {
    // An aborted decode also returns a nonzero status; the stop token tells the two apart.
    if (stop.stop_requested()) return failure(LanguageModelError::Code::cancelled, "Generation cancelled");
    return failure(LanguageModelError::Code::generationFailed, "Decoding failed with status " + std::to_string(status));
  };

  const int batch = static_cast<int>(llama_n_batch(context_));
  // With a batch of 512, 1200 tokens go as 512, 512 and 176. Positions continue from one call to
  // the next, so the order matters, and the last token's logits are what the first sample is drawn
  // from.
  for (int start = 0; start < count; start += batch) {
    int n = std::min(batch, count - start);
    if (int32_t status = llama_decode(context_, llama_batch_get_one(tokens.data() + start, n)); status != 0)
      return std::unexpected(decodeFailure(status));
  }

  llama_sampler_chain_params chainParams = llama_sampler_chain_default_params();
  chainParams.no_perf = true;
  std::unique_ptr<llama_sampler, SamplerDeleter> sampler(llama_sampler_chain_init(chainParams));
  if (options.temperature <= 0.0f) {
    llama_sampler_chain_add(sampler.get(), llama_sampler_init_greedy());
  } else {
    // Samplers run in the order added: top-p cuts the candidates on the unscaled probabilities,
    // temperature reshapes what remains, and the last draws the token.
    if (options.topP < 1.0f) llama_sampler_chain_add(sampler.get(), llama_sampler_init_top_p(options.topP, 1));
    llama_sampler_chain_add(sampler.get(), llama_sampler_init_temp(options.temperature));
    llama_sampler_chain_add(sampler.get(), llama_sampler_init_dist(options.seed.value_or(LLAMA_DEFAULT_SEED)));
  }

  std::string answer;
  // Bytes of the answer already passed to onText; what follows them waits until its character is
  // whole.
  std::size_t delivered = 0;
  int position = count;
  std::vector<char> piece(256);
  for (int generated = 0; generated < options.maxTokens && position + 1 < contextSize; ++generated) {
    // Cancelling drops the answer so far, though onText may already have received parts of it.
    if (stop.stop_requested()) return std::unexpected(failure(LanguageModelError::Code::cancelled, "Generation cancelled"));
    llama_token token = llama_sampler_sample(sampler.get(), context_, -1);
    if (llama_vocab_is_eog(vocab, token)) break;
    int32_t length = llama_token_to_piece(vocab, token, piece.data(), static_cast<int32_t>(piece.size()), 0, false);
    // A negative length is the size needed: -300 grows the buffer to 300 for this token and later
    // ones.
    if (length < 0) {
      piece.resize(static_cast<std::size_t>(-length));
      length = llama_token_to_piece(vocab, token, piece.data(), static_cast<int32_t>(piece.size()), 0, false);
    }
    if (length > 0) answer.append(piece.data(), static_cast<std::size_t>(length));
    if (onText) {
      std::size_t complete = completeUtf8Prefix(answer);
      if (complete > delivered) {
        // The view points into answer, which the next token may reallocate: a receiver that keeps
        // the text must copy it.
        onText(std::string_view(answer).substr(delivered, complete - delivered));
        delivered = complete;
      }
    }
    if (int32_t status = llama_decode(context_, llama_batch_get_one(&token, 1)); status != 0)
      return std::unexpected(decodeFailure(status));
    ++position;
  }
  // Hands over bytes still held back, so that the pieces joined equal the returned answer.
  if (onText && delivered < answer.size()) onText(std::string_view(answer).substr(delivered));
  return answer;
}
