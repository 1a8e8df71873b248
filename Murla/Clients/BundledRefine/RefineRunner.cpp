#include "Murla/Clients/BundledRefine/RefineRunner.h"

#include <unicode/brkiter.h>
#include <unicode/utext.h>

#include <memory>
#include <vector>

#include "Murla/Clients/LLMRefinementClient/RefineText.h"
#include "Murla/Platform/LanguageModel/LlamaLanguageModel.h"
#include "MurlaCore/Logging/MurlaLog.h"

namespace fs = std::filesystem;

namespace {

// Counts user-perceived characters of a growing UTF-8 text. Only the last, possibly unfinished, cluster
// is counted again when more text arrives. The break iterator is created once and given each new text,
// as this runs for every generated token.
class CharacterCounter {
 public:
  CharacterCounter() {
    UErrorCode status = U_ZERO_ERROR;
    iterator_.reset(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status)) iterator_.reset();
  }
  ~CharacterCounter() { utext_close(utext_); }
  CharacterCounter(const CharacterCounter&) = delete;
  CharacterCounter& operator=(const CharacterCounter&) = delete;

  size_t add(std::string_view piece) {
    text_ += piece;
    UErrorCode status = U_ZERO_ERROR;
    if (iterator_) {
      // The text may have moved in memory, so the unsettled part is pointed at anew every time.
      UText* opened =
          utext_openUTF8(utext_, text_.data() + settled_, static_cast<int64_t>(text_.size() - settled_), &status);
      if (opened) utext_ = opened;
      if (U_SUCCESS(status)) iterator_->setText(utext_, status);
    }
    if (!iterator_ || U_FAILURE(status)) return settledCount_ + (text_.size() - settled_);
    size_t clusters = 0;
    int32_t lastStart = 0;
    for (int32_t start = iterator_->first(), end = iterator_->next(); end != icu::BreakIterator::DONE;
         start = end, end = iterator_->next()) {
      ++clusters;
      lastStart = start;
    }
    // Everything before the last cluster is final; the last one may still grow.
    if (clusters > 1) {
      settledCount_ += clusters - 1;
      settled_ += static_cast<size_t>(lastStart);
    }
    return settledCount_ + (clusters > 0 ? 1 : 0);
  }

 private:
  std::string text_;
  size_t settled_ = 0;
  size_t settledCount_ = 0;
  UText* utext_ = nullptr;
  std::unique_ptr<icu::BreakIterator> iterator_;
};

}  // namespace

RefineRunner::Loader RefineRunner::llamaLoader(LlamaLoadOptions options) {
  return [options](const fs::path& modelFile, std::stop_token stop)
             -> std::expected<std::shared_ptr<LanguageModel>, LanguageModelError> {
    auto model = LlamaLanguageModel::load(modelFile, options, {}, std::move(stop));
    if (!model) return std::unexpected(model.error());
    return std::shared_ptr<LanguageModel>(std::move(*model));
  };
}

RefineRunner::RefineRunner(Loader loader) : loader_(std::move(loader)) {}

std::optional<fs::path> RefineRunner::loadedModelFile() const {
  std::lock_guard lock(mutex_);
  return loadedModelFile_;
}

std::expected<std::shared_ptr<LanguageModel>, RefineRunnerError> RefineRunner::load(const fs::path& modelFile,
                                                                                    std::stop_token stop) {
  const Logger& log = MurlaLog::refine();
  log.info("Loading refine model from %{public}s", modelFile.string());
  auto model = loader_(modelFile, std::move(stop));
  if (!model) return std::unexpected(RefineRunnerError::loadFailed(model.error().message));
  if (!*model) return std::unexpected(RefineRunnerError::loadFailed("The model is still empty after loading."));
  {
    std::lock_guard lock(mutex_);
    model_ = *model;
    loadedModelFile_ = modelFile;
  }
  log.info("Refine model loaded");
  return *model;
}

std::expected<std::string, RefineRunnerError> RefineRunner::generate(const fs::path& modelFile,
                                                                     const std::string& systemPrompt,
                                                                     const std::string& userMessage, int maxTokens,
                                                                     double temperature, std::stop_token stop) {
  std::error_code ec;
  if (!fs::exists(modelFile, ec)) return std::unexpected(RefineRunnerError::modelDirectoryMissing(modelFile.string()));

  std::shared_ptr<LanguageModel> model;
  {
    std::lock_guard lock(mutex_);
    if (loadedModelFile_ == modelFile) model = model_;
  }
  if (!model) {
    auto loaded = load(modelFile, stop);
    if (!loaded) return std::unexpected(loaded.error());
    model = *loaded;
  }

  const size_t budget = static_cast<size_t>(std::max(maxTokens, 0)) * 8;
  const std::vector<ChatMessage> turns{{"system", systemPrompt}, {"user", userMessage}};
  GenerationOptions options;
  options.temperature = static_cast<float>(temperature);
  options.topP = 1.0f;
  // The character budget ends the answer; a token always brings at least one character, so this bound
  // is never the one that stops it.
  options.maxTokens = static_cast<int>(budget) + 1;

  // Reading stops once the answer reaches the budget; the caller's stop request stops it too.
  std::stop_source enough;
  std::stop_callback forward(stop, [&] { enough.request_stop(); });
  std::string output;
  CharacterCounter characters;
  bool budgetReached = false;
  auto answer = model->generate(turns, options, [&](std::string_view piece) {
    output += piece;
    if (!budgetReached && characters.add(piece) >= budget) {
      budgetReached = true;
      enough.request_stop();
    }
  }, enough.get_token());
  if (!answer && !(budgetReached && answer.error().code == LanguageModelError::Code::cancelled)) {
    return std::unexpected(RefineRunnerError::generationFailed(answer.error().message));
  }
  return RefineText::trimWhitespace(budgetReached ? output : *answer);
}
