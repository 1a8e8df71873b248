// What the device layer adds to every recording start (unmuting check and choosing the microphone, each a
// few round trips to the sound server), listing the microphones, and handing a sound effect to the
// server. Needs the PulseAudio test server (scripts/test-stack.sh); skipped without one.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "Murla/Clients/InputDevices/InputDevices.h"
#include "Murla/Platform/PulseAudio/PulseSoundPlayer.h"

namespace {
bool haveServer(benchmark::State& state) {
  if (std::getenv("PULSE_SERVER")) return true;
  state.SkipWithError("no PulseAudio test server (PULSE_SERVER is unset)");
  return false;
}
}  // namespace

static void BM_DeviceStepsOfARecordingStart(benchmark::State& state) {
  if (!haveServer(state)) return;
  InputDevices devices(std::make_shared<PulseAudioServer>(), [] { return std::optional<std::string>("murla_test_mic"); });
  for (auto _ : state) {
    devices.ensureInputUnmuted();
    benchmark::DoNotOptimize(devices.selectInputDevice());
  }
}
BENCHMARK(BM_DeviceStepsOfARecordingStart)->Unit(benchmark::kMicrosecond)->UseRealTime();

static void BM_ListInputDevices(benchmark::State& state) {
  if (!haveServer(state)) return;
  InputDevices devices(std::make_shared<PulseAudioServer>(), [] { return std::optional<std::string>(); });
  for (auto _ : state) benchmark::DoNotOptimize(devices.availableInputDevices());
}
BENCHMARK(BM_ListInputDevices)->Unit(benchmark::kMicrosecond)->UseRealTime();

static void BM_PlaySoundEffect(benchmark::State& state) {
  if (!haveServer(state)) return;
  PulseSoundPlayer player;
  if (!player.start()) {
    state.SkipWithError("cannot connect");
    return;
  }
  std::vector<float> sound(44100 / 4, 0.0f);  // a quarter of a second, silent
  for (auto _ : state) benchmark::DoNotOptimize(player.play(0, sound, {44100, 1}, 0.2f));
  player.stopAll();
}
BENCHMARK(BM_PlaySoundEffect)->Unit(benchmark::kMicrosecond)->UseRealTime();
