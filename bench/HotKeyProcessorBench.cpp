// The cost of one key event in HotKeyProcessor, which runs inside the key-event callback while the event
// is held back.
#include <benchmark/benchmark.h>

#include <array>

#include "MurlaCore/Logic/HotKeyProcessor.h"

namespace {
// Typing with a modifier-only hotkey: holds, releases, letters with and without option, a double tap.
void perEvent(benchmark::State& state) {
  const Modifier optionLeft{Modifier::Kind::option, Modifier::Side::left};
  const std::array<KeyEvent, 8> events{{
      {std::nullopt, {optionLeft}},
      {std::nullopt, {}},
      {KeyboardKey::a, {}},
      {std::nullopt, {optionLeft}},
      {KeyboardKey::b, {optionLeft}},
      {std::nullopt, {optionLeft}},
      {std::nullopt, {}},
      {KeyboardKey::space, {}},
  }};
  HotKeyProcessor processor(HotKey{std::nullopt, {Modifier::option}}, false, true, 0.2);
  HotKeyProcessor::Date now{};
  std::size_t i = 0;
  for (auto _ : state) {
    now += std::chrono::milliseconds(70);
    benchmark::DoNotOptimize(processor.process(events[i], now));
    i = (i + 1) % events.size();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(perEvent);
}  // namespace
