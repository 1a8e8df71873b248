#pragma once
// The live filing of recordings; see TranscriptPersistenceClient for the contract.
#include "Murla/Clients/TranscriptPersistence/TranscriptPersistenceClient.h"

class TranscriptPersistenceClientLive {
 public:
  explicit TranscriptPersistenceClientLive(Clock clock) : clock_(std::move(clock)) {}

  std::expected<Transcript, std::error_code> save(std::string text, const std::filesystem::path& recording,
                                                  double duration, std::optional<std::string> sourceAppBundleID,
                                                  std::optional<std::string> sourceAppName) const;
  std::expected<void, std::error_code> deleteAudio(const Transcript& transcript) const;

 private:
  Clock clock_;
};
