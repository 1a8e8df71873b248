#pragma once
// The transcription service: turns a recording, or the samples of a recording still in progress, into
// text with the model the user selected, and manages the models (download and load with progress,
// deletion, presence, the lists of available and recommended models).
//
// Model identifiers (exact, case-sensitive): "apple-speech" (the built-in recogniser), "parakeet-flash"
// (the streaming Parakeet model), "parakeet-tdt-0.6b-v2-coreml" and "parakeet-tdt-0.6b-v3-coreml"
// (Parakeet TDT); anything else is a Whisper model name, or a pattern with "*" or "?" standing for one.
//
//   transcribe          prepares the model when needed (may download; progress through `progress`),
//                       then transcribes the whole file. Fails with TranscriptionError.
//   transcribePartial   partial text of the samples so far (16 kHz mono); never loads or downloads
//                       anything and never fails: absent means nothing to show. The calls one live
//                       preview makes carry its stop token: a stop request ends the call in progress,
//                       and an engine that decodes incrementally takes the calls under one token
//                       for one recording.
//   flashSessionStart   begins a streaming session of the Flash model (loading it when needed).
//   flashSessionFeed    the samples so far to the streaming session; its current partial text.
//   downloadModel       returns once the model is on disk and loaded.
//   deleteModel         removes the model's files; nothing on disk is no error.
//   isModelDownloaded   never fails.
//   getRecommendedModels / getAvailableModels  the Whisper repository's answers (plus the built-in
//                       identifiers for the available list).
//
// Every operation is a blocking call that may be made from any thread; requests interleave while they wait
// on an engine, the disk or the network. Progress reports arrive on the thread doing the work. A member
// left unset reports "Unimplemented: 'TranscriptionClient.<name>'" and answers a default value.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <vector>

#include "Murla/Clients/Transcription/DecodingOptions.h"
#include "Murla/Clients/Transcription/TranscriptionError.h"
#include "MurlaCore/Shared/Operation.h"

namespace TranscriptionModels {
inline constexpr std::string_view appleSpeech = "apple-speech";
inline constexpr std::string_view parakeetFlash = "parakeet-flash";
}  // namespace TranscriptionModels

// Progress of one model preparation, out of 100 units.
struct TranscriptionProgress {
  std::int64_t totalUnitCount = 100;
  std::int64_t completedUnitCount = 0;
  double fractionCompleted() const {
    return totalUnitCount > 0 ? static_cast<double>(completedUnitCount) / static_cast<double>(totalUnitCount) : 0.0;
  }
};

// The Whisper engine's recommendation for this machine.
struct ModelSupport {
  std::string defaultModel;
  std::vector<std::string> supported;
  std::vector<std::string> disabled;
  bool operator==(const ModelSupport&) const = default;
};

class TranscriptionClientLive;

struct TranscriptionClient {
  using ProgressHandler = std::function<void(const TranscriptionProgress&)>;

  Operation<std::expected<std::string, TranscriptionError>(const std::filesystem::path& file, const std::string& model,
                                                           const DecodingOptions& options, ProgressHandler progress,
                                                           std::stop_token stop)>
      transcribe{"TranscriptionClient.transcribe"};
  Operation<std::optional<std::string>(std::span<const float> samples, const std::string& model,
                                       const std::optional<std::string>& language, std::stop_token stop)>
      transcribePartial{"TranscriptionClient.transcribePartial"};
  Operation<void()> flashSessionStart{"TranscriptionClient.flashSessionStart"};
  Operation<std::optional<std::string>(std::span<const float> samples)> flashSessionFeed{
      "TranscriptionClient.flashSessionFeed"};
  Operation<std::expected<void, TranscriptionError>(const std::string& model, ProgressHandler progress,
                                                    std::stop_token stop)>
      downloadModel{"TranscriptionClient.downloadModel"};
  Operation<std::expected<void, TranscriptionError>(const std::string& model)> deleteModel{
      "TranscriptionClient.deleteModel"};
  Operation<bool(const std::string& model)> isModelDownloaded{"TranscriptionClient.isModelDownloaded"};
  Operation<std::expected<ModelSupport, TranscriptionError>()> getRecommendedModels{
      "TranscriptionClient.getRecommendedModels"};
  Operation<std::expected<std::vector<std::string>, TranscriptionError>()> getAvailableModels{
      "TranscriptionClient.getAvailableModels"};

  // The record forwarding every operation to one long-lived service (TranscriptionClientLive.h).
  static TranscriptionClient live(std::shared_ptr<TranscriptionClientLive> service);
};
