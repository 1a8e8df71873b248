#pragma once
// Models and speech for tests of the engines. No real model weights can be had here, so the models are
// tiny random-weight ones generated at test time by our scripts (TestSupport/models) and by whisper.cpp's
// own Parakeet test-model generator: they run the engines' real load, encode, decode and generate code,
// and what they produce is gibberish (assert on structure, never on words).
//
// Each model is generated once per test process into a private temporary folder that is removed when the
// process ends. A generator that cannot run fails the calling test and answers an empty path.
// Thread-safe.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace EngineTestModels {

std::filesystem::path whisper();  // a Whisper ggml model of about 4 MB
std::filesystem::path whisperWithoutWeights();  // the same cut off right after its vocabulary
std::filesystem::path parakeet();  // a Parakeet TDT ggml model
// A wider Parakeet TDT model (4 layers of width 256, about 8 to 30 MB) whose matrices are of the given
// weight type, "f32", "f16" or "q8_0": the engine runs the kernels of that type, as on the published files.
std::filesystem::path parakeetOfWeightType(std::string_view type);
// A llama-architecture GGUF with a 32,000-token vocabulary. chatTemplate: "chatml" (a ChatML template),
// "none" (no template in the file) or "unknown" (a template no built-in family matches).
std::filesystem::path llama(std::string_view chatTemplate = "chatml");

// Real English speech, 16 kHz mono WAV, with what is said (lower case, no punctuation): read speech
// from Debian's pocketsphinx test data.
struct SpeechSample {
  std::filesystem::path wav;
  std::string transcript;
};
std::vector<SpeechSample> englishSpeech();

}  // namespace EngineTestModels
