// The Whisper model store's costs that run on every dictation or partial transcription:
//   BM_PresenceCheck         is a model downloaded (manifest read, file size compared);
//   BM_PatternKept           a pattern's model name once it was resolved for this selection;
//   BM_PatternListed         the same pattern resolved from a repository listing of 40 models served on
//                            127.0.0.1 (what every partial transcription would cost without the kept answer);
//   BM_PrepareDownloaded     preparing a present model: presence, whisper.cpp load of the tiny test model.
#include <benchmark/benchmark.h>

#include <fstream>

#include "Murla/Clients/Transcription/WhisperBackendLive.h"
#include "MurlaCore/Logging/MurlaLog.h"
#include "TestSupport/EngineTestModels.h"
#include "TestSupport/FakeHuggingFaceHub.h"
#include "TestSupport/TemporaryFolder.h"

namespace fs = std::filesystem;

namespace {

const std::string repo = "owner/whisper-ggml";

struct Fixture {
  TemporaryFolder root{"murla-whisper-bench"};
  FakeHuggingFaceHub hub;

  Fixture() {
    Logging::setMinimumLevel(LogLevel::error);
    for (int i = 0; i < 38; ++i) hub.addFile(repo, "ggml-model" + std::to_string(i) + ".bin", "x");
    std::ifstream in(EngineTestModels::whisper(), std::ios::binary);
    hub.addFile(repo, "ggml-tiny.en.bin", {std::istreambuf_iterator<char>(in), {}});
    hub.addFile(repo, "ggml-tiny.bin", "x");
    auto backend = make();
    backend->prepare("tiny.en", {}, {}, loaded);
  }
  std::unique_ptr<WhisperBackendLive> make() {
    WhisperBackendLive::Config config;
    config.store.repository = repo;
    config.store.hub.endpoint = hub.endpoint();
    config.store.modelsFolder = [this]() -> std::expected<fs::path, std::error_code> { return root / "models"; };
    config.store.downloadsFolder = [this]() -> std::expected<fs::path, std::error_code> { return root / "downloads"; };
    return std::make_unique<WhisperBackendLive>(config);
  }

  LoadedModels loaded;
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

void BM_PresenceCheck(benchmark::State& state) {
  auto backend = fixture().make();
  for (auto _ : state) benchmark::DoNotOptimize(backend->isModelDownloaded("tiny.en"));
}
BENCHMARK(BM_PresenceCheck);

void BM_PatternKept(benchmark::State& state) {
  auto backend = fixture().make();
  backend->resolveWhisperModelName("tiny*");
  for (auto _ : state) benchmark::DoNotOptimize(backend->resolveWhisperModelName("tiny*"));
}
BENCHMARK(BM_PatternKept);

void BM_PatternListed(benchmark::State& state) {
  for (auto _ : state) {
    auto backend = fixture().make();
    benchmark::DoNotOptimize(backend->resolveWhisperModelName("tiny*"));
  }
}
BENCHMARK(BM_PatternListed)->Unit(benchmark::kMillisecond);

void BM_PrepareDownloaded(benchmark::State& state) {
  auto backend = fixture().make();
  LoadedModels loaded;
  for (auto _ : state) benchmark::DoNotOptimize(backend->prepare("tiny.en", {}, {}, loaded));
}
BENCHMARK(BM_PrepareDownloaded)->Unit(benchmark::kMillisecond);

}  // namespace
