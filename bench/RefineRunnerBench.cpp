// The in-process refine on the tiny random-weight GGUF model (one layer of width 32, a real 32,000-token
// vocabulary), split into its parts: loading the model, processing the prompt (system turn + dictation,
// measured to the first generated text), generating (per generated piece of text, after the first), and
// one whole refine through the runner with the model already loaded. The tiny model measures our code
// and the engine's fixed costs (tokenising, template, sampling over the vocabulary), not a real model's
// arithmetic. Arg: engine threads.
#include <benchmark/benchmark.h>

#include <chrono>

#include "Murla/Clients/BundledRefine/RefineRunner.h"
#include "Murla/Clients/LLMRefinementClient/RefineText.h"
#include "Murla/Platform/LanguageModel/LlamaLanguageModel.h"
#include "TestSupport/EngineTestModels.h"

namespace {

using SteadyClock = std::chrono::steady_clock;

const std::string systemPrompt =
    "You clean up dictated text for Editor. Remove filler words such as um and uh, repair self-corrections, "
    "add punctuation and capitalisation, and carry out spoken formatting commands such as new line or bullet "
    "point. Answer with the cleaned text only, without the dictation tags.";
const std::string userMessage = RefineText::userMessage(
    "so um we should probably meet on monday no tuesday and then uh review the budget new line thanks");

LlamaLoadOptions loadOptions(const benchmark::State& state) {
  LlamaLoadOptions options;
  options.threads = static_cast<int>(state.range(0));
  options.contextLength = 512;
  return options;
}

std::vector<ChatMessage> turns() { return {{"system", systemPrompt}, {"user", userMessage}}; }

void modelLoad(benchmark::State& state) {
  const auto file = EngineTestModels::llama("chatml");
  for (auto _ : state) {
    auto model = LlamaLanguageModel::load(file, loadOptions(state));
    if (!model) state.SkipWithError(model.error().message.c_str());
    benchmark::DoNotOptimize(model);
  }
}
BENCHMARK(modelLoad)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// Times one generation of up to 64 tokens, handing the time to the first text and after it to `record`.
template <class Record>
void timedGeneration(benchmark::State& state, Record record) {
  auto model = LlamaLanguageModel::load(EngineTestModels::llama("chatml"), loadOptions(state));
  if (!model) {
    state.SkipWithError(model.error().message.c_str());
    return;
  }
  GenerationOptions options;
  options.temperature = 0;
  options.maxTokens = 64;
  const auto messages = turns();
  std::int64_t pieces = 0;
  for (auto _ : state) {
    const auto start = SteadyClock::now();
    std::optional<SteadyClock::time_point> first;
    std::int64_t count = 0;
    auto answer = (*model)->generate(messages, options, [&](std::string_view) {
      if (!first) first = SteadyClock::now();
      ++count;
    });
    const auto end = SteadyClock::now();
    if (!answer || !first) {
      state.SkipWithError("no answer");
      return;
    }
    record(state, *first - start, end - *first, count);
    pieces += count;
  }
  state.counters["pieces"] = benchmark::Counter(static_cast<double>(pieces), benchmark::Counter::kAvgIterations);
}

void promptProcessing(benchmark::State& state) {
  timedGeneration(state, [](benchmark::State& s, auto toFirst, auto, std::int64_t) {
    s.SetIterationTime(std::chrono::duration<double>(toFirst).count());
  });
}
BENCHMARK(promptProcessing)->Arg(1)->Arg(2)->UseManualTime()->Unit(benchmark::kMillisecond);

// Time per generated piece after the first.
void generationPerPiece(benchmark::State& state) {
  timedGeneration(state, [](benchmark::State& s, auto, auto rest, std::int64_t count) {
    s.SetIterationTime(std::chrono::duration<double>(rest).count() / static_cast<double>(std::max<std::int64_t>(1, count - 1)));
  });
}
BENCHMARK(generationPerPiece)->Arg(1)->Arg(2)->UseManualTime()->Unit(benchmark::kMicrosecond);

// One refine through the runner, model loaded: prompt, generation up to the character budget or the
// context's end, trimming.
void runnerRefineLoaded(benchmark::State& state) {
  const auto options = loadOptions(state);
  RefineRunner runner(RefineRunner::llamaLoader(options));
  const auto file = EngineTestModels::llama("chatml");
  for (auto _ : state) {
    auto output = runner.generate(file, systemPrompt, userMessage, 512, 0.0);
    if (!output) state.SkipWithError(output.error().message().c_str());
    benchmark::DoNotOptimize(output);
  }
}
BENCHMARK(runnerRefineLoaded)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace
