/*
 * Hands tests the paths of model files that Python generators write on first request, and reads
 * sample recordings with their transcripts from an installed data folder. Each model function
 * passes a key, a file name and a command line to generate(), which answers from a map or runs the
 * command through run(). One mutex covers the map and the folder, and stays locked while a
 * generator runs, so concurrent requests wait for each other.
 */
#include "TestSupport/EngineTestModels.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <regex>

namespace fs = std::filesystem;

extern char** environ;

namespace {

class ModelFolder {
 public:
  ~ModelFolder() {
    if (path_.empty()) return;
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const fs::path& path() {
    // Created on first use, so a process that asks for no model leaves no folder behind. If
    // mkdtemp fails the path stays empty and the next call tries again.
    if (path_.empty()) {
      std::string pattern = (fs::temp_directory_path() / "murla-test-models-XXXXXX").string();
      if (::mkdtemp(pattern.data())) path_ = pattern;
    }
    return path_;
  }

 private:
  fs::path path_;
};

std::mutex mutex;
ModelFolder folder;
std::map<std::string, fs::path> made;

// Runs a program without a shell; answers its exit status (-1 when it could not run).
int run(const std::vector<std::string>& arguments, const std::vector<std::string>& extraEnvironment) {
  std::vector<char*> argv;
  for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  // The extra entries go before the inherited ones, so a lookup that takes the first match finds
  // them.
  std::vector<std::string> environment(extraEnvironment);
  for (char** entry = environ; *entry; ++entry) environment.emplace_back(*entry);
  // Pointers are taken only once the list is complete, since growing it could move the strings.
  std::vector<char*> envp;
  for (auto& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  pid_t pid = 0;
  if (::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0) return -1;
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return -1;
  // A child ended by a signal has no exit status and also gives -1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

fs::path generate(const std::string& key, const std::string& fileName, std::vector<std::string> arguments,
                  const std::vector<std::string>& environment = {}) {
  std::lock_guard lock(mutex);
  if (auto it = made.find(key); it != made.end()) return it->second;
  const fs::path& dir = folder.path();
  if (dir.empty()) {
    ADD_FAILURE() << "Cannot create a folder for test models";
    return {};
  }
  fs::path output = dir / fileName;
  // Only an argument that is exactly "@OUT" is replaced, not one that merely contains it.
  for (auto& argument : arguments)
    if (argument == "@OUT") argument = output.string();
  int status = run(arguments, environment);
  std::error_code ec;
  if (status != 0 || !fs::is_regular_file(output, ec)) {
    ADD_FAILURE() << "Generating the test model " << fileName << " failed (status " << status << ")";
    return {};
  }
  // Only successes are remembered, so after a failure the next request for the key runs the
  // generator again.
  made[key] = output;
  return output;
}

// A full path is needed because posix_spawn does not search PATH.
const std::string python = "/usr/bin/python3";
const std::string scripts = MURLA_TEST_MODEL_SCRIPTS;

}  // namespace

namespace EngineTestModels {

fs::path whisper() {
  return generate("whisper", "tiny-whisper.bin", {python, scripts + "/tiny_whisper_model.py", "@OUT"});
}

fs::path whisperWithoutWeights() {
  return generate("whisper-no-weights", "tiny-whisper-no-weights.bin",
                  {python, scripts + "/tiny_whisper_model.py", "@OUT", "--truncate-after-vocabulary"});
}

fs::path parakeet() {
  return generate("parakeet", "tiny-parakeet.bin",
                  {python, std::string(MURLA_ENGINES_WHISPER_SOURCE) + "/models/generate-parakeet-test-model.py",
                   "@OUT"});
}

fs::path parakeetOfWeightType(std::string_view type) {
  const std::string name(type);
  // The type is part of both key and file name, so "f16" and "q8_0" get separate files.
  return generate("parakeet-" + name, "parakeet-" + name + ".bin",
                  {python, scripts + "/parakeet_weight_types.py", "@OUT", name});
}

fs::path llama(std::string_view chatTemplate) {
  const std::string llamaSource = MURLA_ENGINES_LLAMA_SOURCE;
  std::string name(chatTemplate);
  return generate("llama-" + name, "tiny-llama-" + name + ".gguf",
                  {python, scripts + "/tiny_llama_model.py", llamaSource + "/models/ggml-vocab-llama-spm.gguf",
                   "@OUT", "--chat-template", name},
                  {"PYTHONPATH=" + llamaSource + "/gguf-py"});
}

std::vector<SpeechSample> englishSpeech() {
  const fs::path dir = "/usr/share/pocketsphinx/test/data/librivox";
  std::vector<SpeechSample> samples;
  std::ifstream transcription(dir / "transcription");
  // "<s> good morning </s> (abc-1)" gives the transcript "good morning" and the file abc-1.wav;
  // lines of another form are skipped.
  const std::regex line(R"(<s>\s*(.*?)\s*</s>\s*\((\S+)\))");
  std::string text;
  while (std::getline(transcription, text)) {
    std::smatch match;
    if (std::regex_search(text, match, line)) samples.push_back({dir / (match[2].str() + ".wav"), match[1].str()});
  }
  if (samples.empty()) ADD_FAILURE() << "No speech in " << dir << " (Debian package pocketsphinx-testdata)";
  return samples;
}

}  // namespace EngineTestModels
