#pragma once
// What the transcription service needs of the Parakeet engine wrapper (the batch TDT recogniser and the
// streaming Flash recogniser). ParakeetClient is the live implementation; routing tests use fakes.
// Operations may be called from any thread; a wrapper serialises its own state.
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <stop_token>
#include <string>

#include "Murla/Clients/Transcription/TranscriptionClient.h"

class ParakeetBackend {
 public:
  using ProgressHandler = TranscriptionClient::ProgressHandler;
  virtual ~ParakeetBackend() = default;

  // Batch (TDT) models, by identifier ("parakeet-tdt-0.6b-v2-coreml", "parakeet-tdt-0.6b-v3-coreml").
  virtual bool isParakeetModelAvailable(const std::string& identifier) = 0;
  // Downloads when missing and loads; reports progress only when a load actually runs.
  virtual std::expected<void, TranscriptionError> ensureParakeetLoaded(const std::string& identifier,
                                                                      const ProgressHandler& progress,
                                                                      std::stop_token stop) = 0;
  virtual std::expected<std::string, TranscriptionError> transcribeWithParakeet(const std::filesystem::path& file,
                                                                               std::stop_token stop) = 0;
  // Partial text of live samples with the loaded TDT model; absent without one (never fails).
  virtual std::optional<std::string> transcribeSamples(std::span<const float> samples) = 0;

  // The streaming Flash model.
  virtual bool isFlashAvailable() = 0;
  virtual std::expected<void, TranscriptionError> loadParakeetFlash(const ProgressHandler& progress,
                                                                   std::stop_token stop) = 0;
  virtual std::expected<std::string, TranscriptionError> finishParakeetFlash(const std::filesystem::path& file,
                                                                            std::stop_token stop) = 0;
  virtual void startFlashSession() = 0;
  virtual std::optional<std::string> feedParakeetFlash(std::span<const float> samples) = 0;
  virtual std::optional<std::string> finalFromSamples(std::span<const float> samples) = 0;

  // Removes a TDT variant's model folders (ParakeetModelFolders) and, when any existed, unloads the batch
  // recogniser. Other identifiers do nothing. Never fails.
  virtual void deleteCaches(const std::string& identifier) = 0;
};
