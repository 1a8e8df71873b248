#pragma once
// The live filing of recordings; see TranscriptPersistenceClient for the contract.
#include <mutex>

#include "Murla/Clients/TranscriptPersistence/TranscriptPersistenceClient.h"

class TranscriptPersistenceClientLive {
 public:
  TranscriptPersistenceClientLive(Clock clock, TranscriptPersistenceClient::KeptFolder keptFolder)
      : clock_(std::move(clock)), keptFolder_(std::move(keptFolder)) {}

  std::expected<Transcript, std::error_code> save(std::string text, const std::filesystem::path& recording,
                                                  double duration, std::optional<std::string> sourceAppBundleID,
                                                  std::optional<std::string> sourceAppName) const;
  std::expected<void, std::error_code> deleteAudio(const Transcript& transcript) const;
  std::expected<void, std::error_code> keep(const Transcript& unfiled) const;
  std::vector<Transcript> fileKept() const;

 private:
  Clock clock_;
  TranscriptPersistenceClient::KeptFolder keptFolder_;
  mutable std::mutex keptMutex_;  // one keep or fileKept at a time, so that no kept recording is filed twice
};
