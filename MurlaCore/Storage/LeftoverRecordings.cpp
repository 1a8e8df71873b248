#include "MurlaCore/Storage/LeftoverRecordings.h"

#include <ctime>
#include <string>
#include <system_error>

#include "MurlaCore/Logging/MurlaLog.h"
#include "MurlaCore/Storage/FileOperations.h"
#include "MurlaCore/Storage/StorageLocations.h"

namespace LeftoverRecordings {

std::size_t remove(const std::filesystem::path& folder) {
  std::error_code error;
  std::filesystem::directory_iterator it(folder, error);
  if (error) return 0;
  std::size_t removed = 0;
  std::uintmax_t bytes = 0;
  for (; it != std::filesystem::directory_iterator(); it.increment(error)) {
    if (error) break;
    const auto& entry = *it;
    std::error_code ignored;
    if (!entry.is_regular_file(ignored) || entry.is_symlink(ignored) || entry.path().extension() != ".wav") continue;
    const auto size = entry.file_size(ignored);
    std::error_code removal;
    if (std::filesystem::remove(entry.path(), removal)) {
      ++removed;
      bytes += ignored ? 0 : size;
      MurlaLog::recording().notice("Removed leftover recording %{public}s", entry.path().filename().string());
    } else if (removal) {
      MurlaLog::recording().error("Could not remove leftover recording %{public}s: %{public}s",
                                  entry.path().filename().string(), removal.message());
    }
  }
  if (removed > 0)
    MurlaLog::recording().notice("Removed %ld leftover recordings (%ld bytes)", static_cast<long>(removed),
                                 static_cast<long>(bytes));
  return removed;
}

std::optional<std::filesystem::path> keep(const std::filesystem::path& recording,
                                          std::chrono::system_clock::time_point now) {
  const auto& log = MurlaLog::recording();
  auto folder = Storage::recordingsFolder();
  if (!folder) {
    log.error("Could not keep the recording %{public}s: %{public}s", recording.string(), folder.error().message());
    return std::nullopt;
  }
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&seconds, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d-%H%M%S", &local);
  const std::string stem = std::string("unfinished-dictation-") + stamp;
  for (int attempt = 1;; ++attempt) {
    const auto destination =
        *folder / (stem + (attempt == 1 ? std::string() : "-" + std::to_string(attempt)) + ".wav");
    const auto moved = Storage::moveFileNoReplace(recording, destination);
    if (moved) {
      log.notice("Kept the recording of an unfinished dictation at %{public}s", destination.string());
      return destination;
    }
    if (moved.error() != std::errc::file_exists || attempt == 100) {
      log.error("Could not keep the recording %{public}s: %{public}s", recording.string(), moved.error().message());
      return std::nullopt;
    }
  }
}

}  // namespace LeftoverRecordings
