#pragma once
// The Parakeet side of the transcription service over whisper.cpp's Parakeet TDT engine: the two TDT
// variants (downloaded when missing, loaded, recordings and live samples transcribed) and Parakeet Flash,
// the streaming session of the live preview (FlashStreaming.h) with its fresh final passes.
//
// Models: each variant is one ggml file of a Hugging Face repository, kept by a WhisperModelStore (the
// same folders, manifest, staged resumable and verified download as the Whisper models). The repository
// publishes each variant under several names (quantised, 16-bit), so a variant has an ordered list of
// candidates; the first one present on disk is used (no network), and when none is, the first one the
// repository lists is downloaded. That answer is kept until another variant is resolved, the models are
// deleted, or the repository no longer lists it (the download then fails with "No Parakeet model named
// <name> in <repository>" and the next attempt resolves afresh); a listing that fails is not kept. A repository that lists no candidate fails with
// "<variant> is not published in <repository>". A variant is available only while its file is complete
// (the manifest's size); a failed download is always an error.
// Parakeet Flash runs the English TDT model (v2) in a recogniser of its own, so a batch load or deletion
// never touches a running session; Flash is available exactly when that model is.
//
// Load progress (totalUnitCount 100): 1 when a load starts, 5 + 90 × the downloaded share of the model
// file while it downloads (a report whenever the whole number changes), 100 when the recogniser is ready.
// A model already present reports 1 then 100; a load that is not needed reports nothing.
//
// Errors: "Parakeet" -4 "Unsupported Parakeet variant: <id>", -1 "Parakeet not initialized";
// "ParakeetFlash" -1 "Parakeet Flash not loaded", -2 "Failed to read audio buffer"; downloads and engines
// pass theirs on.
//
// Any thread. The batch state and the Flash state each have a lock that is never held while the disk or
// the network works. Every use of the Flash recogniser (a session's start, each feed, a final pass from
// reset to finish) holds the Flash lock, so a feed never lands inside a final pass.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Murla/Clients/Transcription/FlashStreaming.h"
#include "Murla/Clients/Transcription/Parakeet/ParakeetBackend.h"
#include "Murla/Clients/Transcription/Parakeet/ParakeetModelFolders.h"
#include "Murla/Clients/Transcription/WhisperModelStore.h"
#include "MurlaCore/Models/ParakeetModel.h"

class ParakeetClient final : public ParakeetBackend {
 public:
  using EngineLoader =
      std::function<std::expected<std::shared_ptr<SpeechRecognizer>, SpeechEngineError>(const std::filesystem::path&)>;
  using FlashFactory = std::function<std::shared_ptr<FlashStreamingRecognizer>(std::shared_ptr<SpeechRecognizer>)>;

  // A file that can serve a variant: its model name (the file "ggml-<name>.bin"; with "*" or "?" any
  // listed name it matches) and, where known, the SHA-256 it must have whatever the listing says.
  struct Candidate {
    std::string name;
    std::optional<std::string> sha256;
  };
  // Where a variant comes from: its repository and its candidates, best first.
  struct VariantSource {
    std::string repository;
    std::string variant;  // for messages: "parakeet-tdt-0.6b-v3"
    std::vector<Candidate> candidates;
  };
  static VariantSource defaultSource(ParakeetModel model);
  // Where the default sources are published.
  static constexpr std::string_view defaultRepository = "ggml-org/parakeet-GGUF";

  struct Config {
    WhisperModelStore::Config store;  // its repository is replaced by each variant's
    std::function<VariantSource(ParakeetModel)> source = defaultSource;
    EngineLoader loadEngine;          // default: ParakeetRecognizer::load
    FlashFactory makeFlash;           // default: ChunkedFlashRecognizer
    std::function<ParakeetModelFolders::SearchEnvironment()> searchEnvironment =
        ParakeetModelFolders::SearchEnvironment::current;
  };

  static constexpr std::size_t partialMinimum = 16000;
  static constexpr std::size_t flashFinalMinimum = 8000;
  static constexpr ParakeetModel flashModel = ParakeetModel::englishV2;

  ParakeetClient();
  explicit ParakeetClient(Config config);

  bool isParakeetModelAvailable(const std::string& identifier) override;
  std::expected<void, TranscriptionError> ensureParakeetLoaded(const std::string& identifier,
                                                              const ProgressHandler& progress,
                                                              std::stop_token stop) override;
  std::expected<std::string, TranscriptionError> transcribeWithParakeet(const std::filesystem::path& file,
                                                                       std::stop_token stop) override;
  std::optional<std::string> transcribeSamples(std::span<const float> samples) override;

  bool isFlashAvailable() override;
  std::expected<void, TranscriptionError> loadParakeetFlash(const ProgressHandler& progress,
                                                           std::stop_token stop) override;
  std::expected<std::string, TranscriptionError> finishParakeetFlash(const std::filesystem::path& file,
                                                                    std::stop_token stop) override;
  void startFlashSession() override;
  std::optional<std::string> feedParakeetFlash(std::span<const float> samples) override;
  std::optional<std::string> finalFromSamples(std::span<const float> samples) override;

  void deleteCaches(const std::string& identifier) override;

  // The store of a variant's model file.
  const WhisperModelStore& store(ParakeetModel model) const;
  // The model name that serves the variant, as described above (the listing only when nothing is present).
  std::expected<std::string, TranscriptionError> resolveModelName(ParakeetModel model, std::stop_token stop = {});
  // The first candidate present on disk, in the candidates' order.
  std::optional<std::string> presentModelName(ParakeetModel model) const;

 private:
  // Downloads the variant's file when missing and loads a recogniser of it, reporting 5 … 95 while the
  // file downloads.
  std::expected<std::shared_ptr<SpeechRecognizer>, TranscriptionError> fetchAndLoad(ParakeetModel model,
                                                                                    TranscriptionProgress& progress,
                                                                                    const ProgressHandler& report,
                                                                                    std::stop_token stop);
  std::expected<std::string, TranscriptionError> finalPass(std::span<const float> samples, std::stop_token stop);
  std::shared_ptr<FlashStreamingRecognizer> flash();

  Config config_;
  std::map<ParakeetModel, VariantSource> sources_;
  std::map<ParakeetModel, WhisperModelStore> stores_;

  std::mutex resolutionMutex_;
  std::optional<std::pair<ParakeetModel, std::string>> resolution_;

  std::mutex stateMutex_;
  std::shared_ptr<SpeechRecognizer> asr_;
  std::optional<ParakeetModel> currentVariant_;
  std::shared_ptr<FlashStreamingRecognizer> eou_;

  std::mutex flashMutex_;  // every use of eou_, and flashFedSamples_
  std::int64_t flashFedSamples_ = 0;

  struct PartialBox {
    std::mutex lock;
    std::string stored;
  };
  std::shared_ptr<PartialBox> flashPartialBox_ = std::make_shared<PartialBox>();
};
