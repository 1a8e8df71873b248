#include "MurlaCore/Storage/LeftoverRecordings.h"

#include <system_error>

#include "MurlaCore/Logging/MurlaLog.h"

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

}  // namespace LeftoverRecordings
