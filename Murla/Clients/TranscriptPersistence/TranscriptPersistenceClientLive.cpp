/*
 * Moves recordings between the file system's folders and builds the transcripts that point at
 * them. A recording normally goes straight through save; when that fails, the caller can hand it
 * to keep, and a later fileKept reads the records back and passes each through save again.
 * Deletion first checks the resolved path against the Recordings folder. live() binds the four
 * operations to one service object, so they share the clock, the source of the kept folder and the
 * mutex that orders keep and fileKept.
 */
#include "Murla/Clients/TranscriptPersistence/TranscriptPersistenceClientLive.h"

#include <algorithm>
#include <charconv>
#include <memory>

#include "MurlaCore/Logging/MurlaLog.h"
#include "MurlaCore/Storage/FileOperations.h"
#include "MurlaCore/Storage/PrivateTempDirectory.h"
#include "MurlaCore/Storage/StorageLocations.h"

namespace fs = std::filesystem;

namespace {

// Whether path names an entry inside folder (not folder itself), after resolving the symbolic links and
// ".." of both; the entry itself may be a link (removing it removes only the link).
bool liesInside(const fs::path& path, const fs::path& folder) {
  // Without a file name there is no entry to judge: "/" ends here, as does a path with a trailing
  // slash.
  if (!path.is_absolute() || !path.has_filename()) return false;
  const fs::path name = path.filename();
  // These two would name the folder itself or its parent, although the parent path compared below
  // could still lie inside.
  if (name == "." || name == "..") return false;
  std::error_code error;
  // Only the parent is resolved, so a link as the last component is judged by where it sits, not
  // by its target. The weak form accepts a parent that does not exist.
  const fs::path parent = fs::weakly_canonical(path.parent_path(), error);
  if (error) return false;
  const fs::path root = fs::canonical(folder, error);
  if (error) return false;
  // Compares whole components: the root /a/Recordings is used up by the parent /a/Recordings/x,
  // but not by /a/Recordings2 or /a, where the walk stops before root.end().
  auto [rootEnd, parentIt] = std::mismatch(root.begin(), root.end(), parent.begin(), parent.end());
  return rootEnd == root.end();
}

}  // namespace

std::string recordingFileName(std::chrono::system_clock::time_point date) {
  using namespace std::chrono;
  const auto sinceEpoch = duration_cast<nanoseconds>(date.time_since_epoch());
  // Whole seconds and the remainder are converted apart because a present-day nanosecond count
  // exceeds the 53 bits a double holds exactly. Half a second past 1700000000 gives 1700000000 +
  // 500000000 / 1e9 = 1700000000.5. Rounding down keeps the remainder non-negative before 1970
  // too.
  const double seconds = static_cast<double>(floor<std::chrono::seconds>(sinceEpoch).count()) +
                         static_cast<double>((sinceEpoch - floor<std::chrono::seconds>(sinceEpoch)).count()) / 1e9;
  char buffer[64];
  // Fixed notation without a precision is the shortest text that reads back to the same double.
  auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, seconds, std::chars_format::fixed);
  std::string name(buffer, error == std::errc{} ? end : buffer);
  // A whole number of seconds prints without a point, so 1700000000 becomes 1700000000.0 here.
  if (name.find('.') == std::string::npos) name += ".0";
  return name + ".wav";
}

std::expected<Transcript, std::error_code> TranscriptPersistenceClientLive::save(
    std::string text, const fs::path& recording, double duration, std::optional<std::string> sourceAppBundleID,
    std::optional<std::string> sourceAppName) const {
  auto folder = Storage::recordingsFolder();
  if (!folder) return std::unexpected(folder.error());
  const fs::path destination = *folder / recordingFileName(clock_.now());
  // The transcript is built only after the move has succeeded, so its audioPath names a file
  // already in place.
  if (auto moved = Storage::moveFileNoReplace(recording, destination); !moved) return std::unexpected(moved.error());
  return Transcript{Uuid::random(),        clock_.now(), std::move(text), destination, duration,
                    std::move(sourceAppBundleID), std::move(sourceAppName)};
}

std::expected<void, std::error_code> TranscriptPersistenceClientLive::deleteAudio(const Transcript& transcript) const {
  auto folder = Storage::recordingsFolder();
  if (!folder) return std::unexpected(folder.error());
  // The check must come before the removal, since audioPath may have been read from a history file
  // and could name anything.
  if (!liesInside(transcript.audioPath, *folder)) {
    MurlaLog::history().error("Refusing to delete %s: it is not inside %{public}s", transcript.audioPath.string(),
                              folder->string());
    return std::unexpected(std::make_error_code(std::errc::operation_not_permitted));
  }
  Storage::removeItemIfExists(transcript.audioPath);
  return {};
}

std::expected<void, std::error_code> TranscriptPersistenceClientLive::keep(const Transcript& unfiled) const {
  auto folder = keptFolder_();
  if (!folder) return std::unexpected(folder.error());
  std::lock_guard lock(keptMutex_);
  const std::string name = unfiled.id.uuidString();
  // The record has to carry the path inside the kept folder, because fileKept looks for the
  // recording there and not where it was first made.
  Transcript kept = unfiled;
  kept.audioPath = *folder / (name + ".wav");
  if (auto moved = Storage::moveFileNoReplace(unfiled.audioPath, kept.audioPath); !moved)
    return std::unexpected(moved.error());
  // The record is written second. If that fails, the recording goes back to its old place, as
  // fileKept finds recordings through their .json records and would not see a lone .wav.
  if (auto written = Storage::writeFileAtomically(*folder / (name + ".json"), JSONCoding::serialize(kept.toJSON())); !written) {
    (void)Storage::moveFileNoReplace(kept.audioPath, unfiled.audioPath);
    return std::unexpected(written.error());
  }
  MurlaLog::history().notice("Kept the recording %{public}s until it can be filed", kept.audioPath.filename().string());
  return {};
}

std::vector<Transcript> TranscriptPersistenceClientLive::fileKept() const {
  auto folder = keptFolder_();
  if (!folder) return {};
  // Held through the whole pass, including the calls to save, which does not take this mutex
  // itself.
  std::lock_guard lock(keptMutex_);
  const auto& log = MurlaLog::history();
  struct Kept {
    fs::path record;
    Transcript transcript;
  };
  std::vector<Kept> kept;
  std::error_code error;
  // A listing error ends the loop, and the records read up to then are still filed.
  for (fs::directory_iterator it(*folder, error), end; !error && it != end; it.increment(error)) {
    if (it->path().extension() != ".json") continue;
    auto text = Storage::readFileIfExists(it->path());
    if (!text || !*text) continue;
    const auto json = JSONCoding::parse(**text);
    auto transcript = json ? Transcript::fromJSON(*json) : std::unexpected(json.error());
    if (!transcript) {
      log.error("Skipping the unreadable kept transcript %{public}s", it->path().filename().string());
      continue;
    }
    kept.push_back({it->path(), std::move(*transcript)});
  }
  // Directory order is arbitrary. Sorting by the time of dictation means that the break below
  // leaves the newer recordings waiting.
  std::ranges::sort(kept, {}, [](const Kept& k) { return k.transcript.timestamp; });

  std::vector<Transcript> filed;
  for (auto& [record, transcript] : kept) {
    std::error_code ignored;
    if (!fs::exists(transcript.audioPath, ignored)) {
      log.error("Dropping the kept transcript %{public}s: its recording is gone", record.filename().string());
      fs::remove(record, ignored);
      continue;
    }
    auto saved = save(transcript.text, transcript.audioPath, transcript.duration, transcript.sourceAppBundleID,
                      transcript.sourceAppName);
    if (!saved) {
      log.error("Filing the kept recordings failed: %{public}s", saved.error().message());
      // The remaining records and recordings are untouched on disk, so a later call starts again
      // with this one; those already filed are still returned.
      break;
    }
    // save gave the transcript a fresh id and the present time. Both are put back to the kept
    // values, while the file name still shows when it was filed.
    saved->id = transcript.id;
    saved->timestamp = transcript.timestamp;
    // The record goes only after save has moved the recording, so a failed filing leaves the pair
    // complete for the next attempt.
    fs::remove(record, ignored);
    log.notice("Filed the kept recording as %{public}s", saved->audioPath.filename().string());
    filed.push_back(std::move(*saved));
  }
  return filed;
}

std::expected<fs::path, std::error_code> TranscriptPersistenceClient::defaultKeptFolder() {
  auto temporary = PrivateTempDirectory::path();
  if (!temporary) return std::unexpected(temporary.error().code);
  const fs::path folder = *temporary / "Unfiled";
  std::error_code error;
  // An existing directory is no error here, so this can run at every keep and fileKept.
  fs::create_directory(folder, error);
  // The transcripts' text lies beside their recordings: for this user only, as the folder around it.
  if (!error) fs::permissions(folder, fs::perms::owner_all, error);
  if (error) return std::unexpected(error);
  return folder;
}

TranscriptPersistenceClient TranscriptPersistenceClient::live(Clock clock, KeptFolder keptFolder) {
  // Each closure holds a share of the one service, which therefore lives as long as any copy of
  // the client and keeps a single mutex among them.
  auto service = std::make_shared<const TranscriptPersistenceClientLive>(std::move(clock), std::move(keptFolder));
  TranscriptPersistenceClient client;
  client.save = [service](std::string text, fs::path recording, double duration, std::optional<std::string> bundleID,
                          std::optional<std::string> name) {
    return service->save(std::move(text), recording, duration, std::move(bundleID), std::move(name));
  };
  client.deleteAudio = [service](Transcript transcript) { return service->deleteAudio(transcript); };
  client.keep = [service](Transcript unfiled) { return service->keep(unfiled); };
  client.fileKept = [service] { return service->fileKept(); };
  return client;
}
