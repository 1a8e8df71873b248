#include "Murla/Clients/TranscriptPersistence/TranscriptPersistenceClientLive.h"

#include <charconv>
#include <memory>

#include "MurlaCore/Logging/MurlaLog.h"
#include "MurlaCore/Storage/FileOperations.h"
#include "MurlaCore/Storage/StorageLocations.h"

namespace fs = std::filesystem;

namespace {

// Whether path names an entry inside folder (not folder itself), after resolving the symbolic links and
// ".." of both; the entry itself may be a link (removing it removes only the link).
bool liesInside(const fs::path& path, const fs::path& folder) {
  if (!path.is_absolute() || !path.has_filename()) return false;
  const fs::path name = path.filename();
  if (name == "." || name == "..") return false;
  std::error_code error;
  const fs::path parent = fs::weakly_canonical(path.parent_path(), error);
  if (error) return false;
  const fs::path root = fs::canonical(folder, error);
  if (error) return false;
  auto [rootEnd, parentIt] = std::mismatch(root.begin(), root.end(), parent.begin(), parent.end());
  return rootEnd == root.end();
}

}  // namespace

std::string recordingFileName(std::chrono::system_clock::time_point date) {
  using namespace std::chrono;
  const auto sinceEpoch = duration_cast<nanoseconds>(date.time_since_epoch());
  const double seconds = static_cast<double>(floor<std::chrono::seconds>(sinceEpoch).count()) +
                         static_cast<double>((sinceEpoch - floor<std::chrono::seconds>(sinceEpoch)).count()) / 1e9;
  char buffer[64];
  // Fixed notation without a precision is the shortest text that reads back to the same double.
  auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, seconds, std::chars_format::fixed);
  std::string name(buffer, error == std::errc{} ? end : buffer);
  if (name.find('.') == std::string::npos) name += ".0";
  return name + ".wav";
}

std::expected<Transcript, std::error_code> TranscriptPersistenceClientLive::save(
    std::string text, const fs::path& recording, double duration, std::optional<std::string> sourceAppBundleID,
    std::optional<std::string> sourceAppName) const {
  auto folder = Storage::recordingsFolder();
  if (!folder) return std::unexpected(folder.error());
  const fs::path destination = *folder / recordingFileName(clock_.now());
  if (auto moved = Storage::moveFileNoReplace(recording, destination); !moved) return std::unexpected(moved.error());
  return Transcript{Uuid::random(),        clock_.now(), std::move(text), destination, duration,
                    std::move(sourceAppBundleID), std::move(sourceAppName)};
}

std::expected<void, std::error_code> TranscriptPersistenceClientLive::deleteAudio(const Transcript& transcript) const {
  auto folder = Storage::recordingsFolder();
  if (!folder) return std::unexpected(folder.error());
  if (!liesInside(transcript.audioPath, *folder)) {
    MurlaLog::history().error("Refusing to delete %s: it is not inside %{public}s", transcript.audioPath.string(),
                              folder->string());
    return std::unexpected(std::make_error_code(std::errc::operation_not_permitted));
  }
  Storage::removeItemIfExists(transcript.audioPath);
  return {};
}

TranscriptPersistenceClient TranscriptPersistenceClient::live(Clock clock) {
  auto service = std::make_shared<const TranscriptPersistenceClientLive>(std::move(clock));
  TranscriptPersistenceClient client;
  client.save = [service](std::string text, fs::path recording, double duration, std::optional<std::string> bundleID,
                          std::optional<std::string> name) {
    return service->save(std::move(text), recording, duration, std::move(bundleID), std::move(name));
  };
  client.deleteAudio = [service](Transcript transcript) { return service->deleteAudio(transcript); };
  return client;
}
