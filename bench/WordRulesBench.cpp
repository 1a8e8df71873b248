// Word removals and remappings with the default lists over a 10,000-word transcript.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "MurlaCore/WordRules/DefaultWordRules.h"
#include "MurlaCore/WordRules/WordRemappingApplier.h"
#include "MurlaCore/WordRules/WordRemovalApplier.h"

namespace {
// Dictation-like text: ordinary words with fillers and spoken punctuation mixed in.
std::string transcript(int words) {
  static const char* vocabulary[] = {"so",     "um",    "we",     "should",   "probably", "meet",  "uh",
                                     "on",     "Monday", "comma", "and",      "then",     "review", "the",
                                     "budget", "period", "new line", "hmm",   "questions", "question mark",
                                     "I",      "think", "err",    "that",     "works",    "ellipsis"};
  // Division by the element size gives the entry count, 26 here, so the index arithmetic below
  // follows the table when entries are added.
  constexpr int vocabularySize = sizeof(vocabulary) / sizeof(vocabulary[0]);
  std::string text;
  for (int i = 0; i < words; ++i) {
    if (i) text += ' ';
    // Stepping by 7 visits all 26 entries once per pass because 7 and 26 share no factor; a table
    // size divisible by 7 would break that. The added i / vocabularySize shifts each pass by one:
    // i = 0, 1, 2 pick entries 0, 7, 14, while i = 26 gives 183 % 26 = 1. The text is the same on
    // every run, and two-word entries count as one step.
    text += vocabulary[(i * 7 + i / vocabularySize) % vocabularySize];
  }
  return text;
}

void removals(benchmark::State& state) {
  // Built before the loop so that generating the text is not timed.
  const auto text = transcript(10'000);
  const auto& rules = DefaultWordRules::removals();
  // DoNotOptimize keeps the compiler from discarding the otherwise unused result.
  for (auto _ : state) benchmark::DoNotOptimize(WordRemovalApplier::apply(text, rules));
  // Throughput counts input bytes, whatever length the result has.
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(removals)->Unit(benchmark::kMillisecond);

void remappings(benchmark::State& state) {
  const auto text = transcript(10'000);
  const auto& rules = DefaultWordRules::remappings();
  for (auto _ : state) benchmark::DoNotOptimize(WordRemappingApplier::apply(text, rules));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(remappings)->Unit(benchmark::kMillisecond);

// What the dictation flow does with removals switched on: removals, then remappings.
void removalsThenRemappings(benchmark::State& state) {
  const auto text = transcript(10'000);
  for (auto _ : state) {
    // The remappings receive this result, not the original text, so their cost here can differ
    // from the remappings benchmark.
    auto cleaned = WordRemovalApplier::apply(text, DefaultWordRules::removals());
    benchmark::DoNotOptimize(WordRemappingApplier::apply(cleaned, DefaultWordRules::remappings()));
  }
}
BENCHMARK(removalsThenRemappings)->Unit(benchmark::kMillisecond);

// A user's removal with catastrophic backtracking: bounded by the matching time limit.
void catastrophicRemoval(benchmark::State& state) {
  // With no 'b' anywhere the pattern can never match, yet a backtracking matcher may try about
  // 2^59 ways of splitting the 60 letters into groups.
  const std::string text = std::string(60, 'a') + " keep this";
  const std::vector<WordRemoval> rules{{Uuid::random(), true, "(a+)+b"}};
  for (auto _ : state) benchmark::DoNotOptimize(WordRemovalApplier::apply(text, rules));
}
BENCHMARK(catastrophicRemoval)->Unit(benchmark::kMillisecond);
}  // namespace
