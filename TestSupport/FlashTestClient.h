#pragma once
// A Parakeet client whose Flash model is in place as a completed download leaves it (the tiny
// random-weight test model, engine on two threads), in a temporary folder of its own, so that a Flash
// session starts without a network. Header only; the caller links MurlaTranscriptionClient and
// MurlaEngineTestModels.
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>

#include "Murla/Clients/Transcription/Parakeet/ParakeetClient.h"
#include "Murla/Platform/SpeechEngines/ParakeetRecognizer.h"
#include "TestSupport/EngineTestModels.h"
#include "TestSupport/TestRecognizers.h"

class FlashTestClient {
 public:
  FlashTestClient() {
    namespace fs = std::filesystem;
    std::string pattern = (fs::temp_directory_path() / "murla-flash-XXXXXX").string();
    root_ = ::mkdtemp(pattern.data());
    const auto source = ParakeetClient::defaultSource(ParakeetClient::flashModel);
    const fs::path model = EngineTestModels::parakeet();
    const std::string name = source.candidates.front().name;
    const std::string file = "ggml-" + name + ".bin";
    const fs::path folder = root_ / "models" / source.repository / WhisperModelStore::safeName(name);
    fs::create_directories(folder);
    fs::copy_file(model, folder / file);
    std::ofstream(folder / WhisperModelStore::manifestName)
        << nlohmann::json{{"repository", source.repository}, {"file", file}, {"sizeBytes", fs::file_size(model)}}.dump();

    ParakeetClient::Config config;
    config.store.modelsFolder = [root = root_]() -> std::expected<fs::path, std::error_code> { return root / "models"; };
    config.store.downloadsFolder = [root = root_]() -> std::expected<fs::path, std::error_code> {
      return root / "downloads";
    };
    config.loadEngine = [](const fs::path& path) {
      return TestRecognizers::load<ParakeetRecognizer>(path, TestRecognizers::twoThreads);
    };
    client_ = std::make_unique<ParakeetClient>(config);
  }
  ~FlashTestClient() {
    client_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  FlashTestClient(const FlashTestClient&) = delete;
  FlashTestClient& operator=(const FlashTestClient&) = delete;

  ParakeetClient& operator*() { return *client_; }
  ParakeetClient* operator->() { return client_.get(); }

 private:
  std::filesystem::path root_;
  std::unique_ptr<ParakeetClient> client_;
};
