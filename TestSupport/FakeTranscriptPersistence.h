#pragma once
// A filing service that touches no file, for tests that need one to be there and do not look at what it
// files: save answers a placeholder transcript (empty text, audio "/", duration 0) and leaves the recording
// where it is; deleteAudio does nothing.
#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "Murla/Clients/TranscriptPersistence/TranscriptPersistenceClient.h"

inline TranscriptPersistenceClient fakeTranscriptPersistence() {
  TranscriptPersistenceClient client;
  client.save = [](std::string, std::filesystem::path, double, std::optional<std::string>, std::optional<std::string>)
      -> std::expected<Transcript, std::error_code> {
    return Transcript{Uuid::random(), std::chrono::system_clock::now(), "", "/", 0, std::nullopt, std::nullopt};
  };
  client.deleteAudio = [](Transcript) -> std::expected<void, std::error_code> { return {}; };
  return client;
}
