// llama.cpp behind our language-model interface, on a tiny random-weight GGUF generated here (a real
// 32,000-token vocabulary, one layer): tokenising, the chat template, decoding and sampling all run; the
// generated text is gibberish, so only its shape is checked.
#include <gtest/gtest.h>

#include <fstream>

#include "Murla/Platform/LanguageModel/LlamaLanguageModel.h"
#include "TestSupport/EngineTestModels.h"

namespace fs = std::filesystem;

namespace {

// Has both a system and a user turn, so one formatted prompt shows how each role is rendered.
const std::vector<ChatMessage> conversation = {{"system", "Clean up the dictation."},
                                               {"user", "um so I think we should uh go"}};

// Each test gets its own copy to alter. The 256 tokens leave room for the short conversation, and
// the fixed thread count avoids the default 0, which would choose the count at each generation.
LlamaLoadOptions smallContext() {
  LlamaLoadOptions options;
  options.contextLength = 256;
  options.threads = 2;
  return options;
}

}  // namespace

TEST(LlamaLanguageModel, FormatsWithTheModelsChatTemplateAndGenerates) {
  fs::path file = EngineTestModels::llama("chatml");
  ASSERT_FALSE(file.empty());
  std::vector<double> progress;
  // The callback runs on the calling thread, inside load(), so the vector needs no lock and is
  // complete when load() returns.
  auto model = LlamaLanguageModel::load(file, smallContext(), [&](double p) { progress.push_back(p); });
  ASSERT_TRUE(model) << model.error().message;
  ASSERT_FALSE(progress.empty());
  EXPECT_DOUBLE_EQ(progress.back(), 1.0);
  EXPECT_EQ((*model)->contextLength(), 256);

  auto prompt = (*model)->formatPrompt(conversation);
  ASSERT_TRUE(prompt) << prompt.error().message;
  EXPECT_NE(prompt->find("<|im_start|>system\nClean up the dictation.<|im_end|>"), std::string::npos) << *prompt;
  // The prompt has to stop right after the assistant's header, with no closing marker, so that the
  // model's first token begins the answer.
  EXPECT_TRUE(prompt->ends_with("<|im_start|>assistant\n")) << *prompt;

  GenerationOptions options;
  options.maxTokens = 12;
  options.seed = 42;
  std::string streamed;
  auto first = (*model)->generate(conversation, options, [&](std::string_view piece) { streamed += piece; });
  ASSERT_TRUE(first) << first.error().message;
  // The pieces handed to the callback, joined in order, must be the returned text: nothing held
  // back at the end and nothing sent twice.
  EXPECT_EQ(streamed, *first);

  // Same seed, same answer: the context is cleared between generations.
  auto second = (*model)->generate(conversation, options);
  ASSERT_TRUE(second) << second.error().message;
  EXPECT_EQ(*first, *second);

  // The seed stays at 42 here. Only success is checked, since the greedy text need not match the
  // sampled one.
  options.temperature = 0;
  auto greedy = (*model)->generate(conversation, options);
  ASSERT_TRUE(greedy) << greedy.error().message;
}

TEST(LlamaLanguageModel, TemplatesItCannotApplyAndOverlongPromptsAreErrors) {
  auto unknown = LlamaLanguageModel::load(EngineTestModels::llama("unknown"), smallContext());
  // Loading succeeds even though the template is not recognised; the error comes only when a
  // prompt has to be formatted.
  ASSERT_TRUE(unknown) << unknown.error().message;
  auto refused = (*unknown)->generate(conversation, GenerationOptions{});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, LanguageModelError::Code::chatTemplateUnsupported);

  // A built-in template named in the options replaces the model's own.
  LlamaLoadOptions named = smallContext();
  named.chatTemplate = "chatml";
  auto overridden = LlamaLanguageModel::load(EngineTestModels::llama("unknown"), named);
  ASSERT_TRUE(overridden) << overridden.error().message;
  auto prompt = (*overridden)->formatPrompt(conversation);
  ASSERT_TRUE(prompt);
  EXPECT_NE(prompt->find("<|im_start|>user"), std::string::npos);

  LlamaLoadOptions tiny = smallContext();
  tiny.contextLength = 64;
  auto small = LlamaLanguageModel::load(EngineTestModels::llama("chatml"), tiny);
  ASSERT_TRUE(small) << small.error().message;
  // 2,000 letters plus " the end" make 2,008 characters. To fit 64 tokens, each token would have
  // to cover more than 31 characters on average.
  std::vector<ChatMessage> longer = {{"user", std::string(2000, 'a') + " the end"}};
  auto tooLong = (*small)->generate(longer, GenerationOptions{});
  ASSERT_FALSE(tooLong);
  EXPECT_EQ(tooLong.error().code, LanguageModelError::Code::promptTooLong);
}

TEST(LlamaLanguageModel, RefusesMissingAndIncompleteFilesAndStopsWhenAsked) {
  auto missing = LlamaLanguageModel::load("/nonexistent/model.gguf");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code, LanguageModelError::Code::modelMissing);

  fs::path file = EngineTestModels::llama("chatml");
  ASSERT_FALSE(file.empty());
  fs::path cut = file.parent_path() / "cut.gguf";
  {
    std::ifstream in(file, std::ios::binary);
    std::vector<char> half(fs::file_size(file) / 2);
    in.read(half.data(), static_cast<std::streamsize>(half.size()));
    // The output stream is a temporary, destroyed at the end of this statement, so the half file
    // is flushed and closed before load() opens it.
    std::ofstream(cut, std::ios::binary).write(half.data(), static_cast<std::streamsize>(half.size()));
  }
  auto incomplete = LlamaLanguageModel::load(cut);
  ASSERT_FALSE(incomplete);
  EXPECT_EQ(incomplete.error().code, LanguageModelError::Code::modelInvalid);
  fs::remove(cut);

  std::stop_source stopLoad;
  // Requested before load() starts, so the result does not depend on how fast the tiny file loads.
  stopLoad.request_stop();
  auto notLoaded = LlamaLanguageModel::load(file, smallContext(), {}, stopLoad.get_token());
  ASSERT_FALSE(notLoaded);
  EXPECT_EQ(notLoaded.error().code, LanguageModelError::Code::cancelled);

  auto model = LlamaLanguageModel::load(file, smallContext());
  ASSERT_TRUE(model) << model.error().message;
  std::stop_source stop;
  GenerationOptions options;
  options.maxTokens = 200;
  int pieces = 0;
  // The stop comes from inside the callback, at the third piece of an allowance of 200 tokens, so
  // generation is under way by then. The outcome must be the cancelled error, not the text
  // produced so far.
  auto stopped = (*model)->generate(conversation, options, [&](std::string_view) {
    if (++pieces == 3) stop.request_stop();
  }, stop.get_token());
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error().code, LanguageModelError::Code::cancelled);
}
