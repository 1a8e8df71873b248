// The cost of one key event in the key-event monitor: decoding the key change into a KeyEvent and calling
// the registered handlers, the work done while the event is held back.
#include <benchmark/benchmark.h>

#include <linux/input-event-codes.h>

#include <array>

#include "Murla/Clients/KeyEventMonitor/KeyEventMonitorClientLive.h"
#include "Murla/Platform/Keys/KeyStateTracker.h"
#include "MurlaCore/Logging/MurlaLog.h"
#include "TestSupport/FakeKeyMonitor.h"
#include "TestSupport/TestClock.h"

namespace {
// Typing "Ab" with Shift and pressing the dictation hotkey (option-space), with the handlers the
// application registers: the dictation handler (input events), the paste-last-transcript handler (key
// events). Both compare the event with a hotkey, as theirs do.
void perEvent(benchmark::State& state) {
  Logging::setMinimumLevel(LogLevel::error);
  SharedRegistry::Scope registry;
  TestClock clock;
  auto owned = std::make_unique<FakeKeyMonitor>();
  FakeKeyMonitor* tap = owned.get();
  auto monitor = std::make_shared<KeyEventMonitorClientLive>(std::move(owned), clock.record());
  const HotKey dictation{KeyboardKey::space, {Modifier::option}};
  const HotKey paste{KeyboardKey::v, {Modifier::option, Modifier::shift}};
  auto input = monitor->handleInputEvent([&](const InputEvent& event) {
    const KeyEvent* key = event.keyEvent();
    return key && dictation.isChordOf(*key);
  });
  auto keys = monitor->handleKeyEvent(
      [&](const KeyEvent& event) { return paste.isChordOf(event); });
  if (!monitor->isMonitoring()) state.SkipWithError("the monitor did not start");

  using Change = KeyStateTracker::Change;
  const std::array<std::pair<int, Change>, 12> changes{{
      {KEY_LEFTSHIFT, Change::press}, {KEY_A, Change::press}, {KEY_A, Change::release},
      {KEY_LEFTSHIFT, Change::release}, {KEY_B, Change::press}, {KEY_B, Change::release},
      {KEY_LEFTALT, Change::press}, {KEY_SPACE, Change::press}, {KEY_SPACE, Change::release},
      {KEY_LEFTALT, Change::release}, {KEY_LEFTALT, Change::release}, {KEY_C, Change::repeat},
  }};
  KeyStateTracker tracker;
  std::size_t i = 0;
  for (auto _ : state) {
    const auto& [code, change] = changes[i];
    if (auto event = tracker.apply(0, code, change)) benchmark::DoNotOptimize(tap->send(*event));
    i = (i + 1) % changes.size();
  }
  state.SetItemsProcessed(state.iterations());
  Logging::setMinimumLevel(LogLevel::info);
}
BENCHMARK(perEvent)->Unit(benchmark::kMicrosecond);
}  // namespace
