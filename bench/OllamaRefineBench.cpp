// Our own overhead on an Ollama refine: one chat request through OllamaChatClient against a fake server on
// 127.0.0.1 that answers at once, so what is measured is request building, the HTTP round trip over
// loopback, decoding and the reply cleanup (the server's model time is not part of it). The client asks
// for one non-streamed reply, so this is also its time to the first (and only) piece of text.
#include <benchmark/benchmark.h>

#include "Murla/Clients/LLMRefinementClient/OllamaChatClient.h"
#include "Murla/Clients/LLMRefinementClient/RefineText.h"
#include "TestSupport/FakeOllamaServer.h"

namespace {

void ollamaRefineRoundTrip(benchmark::State& state) {
  FakeOllamaServer server;
  server.setChatContent("```\n\"So we should probably meet on Monday, and then review the budget.\"\n```");
  RefineSettings settings;
  settings.runtimeMode = RefineRuntimeMode::ollama;
  settings.endpoint = server.endpoint();
  const std::string transcript = "so um we should probably meet on monday and then uh review the budget";
  const OllamaChatClient client;
  for (auto _ : state) {
    auto refined = client.refine(transcript, "Editor", "org.example.editor", settings);
    if (!refined) state.SkipWithError(refined.error().message().c_str());
    benchmark::DoNotOptimize(refined);
  }
}
BENCHMARK(ollamaRefineRoundTrip)->Unit(benchmark::kMicrosecond);

void cleanRefineOutput(benchmark::State& state) {
  const std::string reply = "[DICTATION]```text\n\"" + std::string(2'000, 'x') + "\"\n```[/DICTATION]";
  for (auto _ : state) benchmark::DoNotOptimize(RefineText::cleanRefineOutput(reply));
}
BENCHMARK(cleanRefineOutput)->Unit(benchmark::kMicrosecond);

}  // namespace
