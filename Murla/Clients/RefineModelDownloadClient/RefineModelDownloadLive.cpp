/*
 * Lists the offered refine models, and finds, downloads, deletes and shows their folders. An
 * operation given a model gets its path from modelFolder, which turns the repository name into a
 * folder under the root or refuses it. A download then asks the hub for the listing, picks one
 * file and fetches it into that folder. No record of finished downloads is kept: localURL looks at
 * the disk each time.
 */
#include "Murla/Clients/RefineModelDownloadClient/RefineModelDownloadLive.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "Murla/Platform/Http/SafePath.h"
#include "MurlaCore/Logging/MurlaLog.h"
#include "MurlaCore/Models/RefineModelCatalog.h"
#include "MurlaCore/Storage/FileOperations.h"
#include "MurlaCore/Storage/StorageLocations.h"

namespace fs = std::filesystem;

namespace {

// Bytes budgeted per file when the model's size is unknown.
constexpr std::int64_t unknownFileBudget = 10'000'000;

// lstat does not follow links, so a link fails the test even when it points at a good file. An
// empty file fails too.
bool isRegularFile(const fs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
}

bool isGguf(std::string_view path) { return path.ends_with(".gguf"); }

// The files of the listing that the runtime loads.
std::vector<HubFile> selectModelFiles(const std::vector<HubFile>& listing, const RefineModel& model) {
  // Yields at most one file, the first match in listing order. ggufFile is compared with the whole
  // path: "a.gguf" does not match "sub/a.gguf".
  for (const auto& file : listing) {
    if (model.ggufFile ? file.path == *model.ggufFile : isGguf(file.path)) return {file};
  }
  return {};
}

}  // namespace

HuggingFaceHub::Config RefineModelDownloadLive::defaultHubConfig() {
  HuggingFaceHub::Config config;  // the hub's own timeouts and progress rate
  config.logger = &MurlaLog::refine();
  return config;
}

std::vector<fs::path> RefineModelDownloadLive::defaultCatalogueCandidates() {
  std::error_code ec;
  // Resolves to the running program's own path, so the result does not depend on the working
  // directory. On failure there are no candidates, and curatedModels answers the built-in list.
  const fs::path executable = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  const fs::path folder = executable.parent_path();
  return {folder / "refine-models.json", folder / "Data" / "refine-models.json"};
}

RefineModelDownloadLive::RefineModelDownloadLive() : RefineModelDownloadLive(Config{}) {}

// config_ is declared before hub_, so it is already filled when hub_ is built from it. The
// parameter itself has been moved from by then.
RefineModelDownloadLive::RefineModelDownloadLive(Config config) : config_(std::move(config)), hub_(config_.hub) {
  if (!config_.modelsFolder) config_.modelsFolder = [] { return Storage::refineModelsFolder(); };
  if (!config_.fileViewer.showFolder.isImplemented()) config_.fileViewer = FileViewer::live();
}

// The shipped list is taken whole or not at all: one bad entry among ten discards the other nine.
// An empty array is valid and gives an empty list.
std::vector<RefineModel> RefineModelDownloadLive::curatedModels() const {
  std::error_code ec;
  const auto found = std::find_if(config_.catalogueCandidates.begin(), config_.catalogueCandidates.end(),
                                  [&](const fs::path& p) { return fs::exists(p, ec); });
  if (found == config_.catalogueCandidates.end()) return RefineModelCatalog::all();

  std::string failure;
  // The outer test catches a read error, the inner one a file that was removed after the search
  // above found it.
  if (auto text = Storage::readFileIfExists(*found); !text || !*text) {
    failure = text ? "the file disappeared" : text.error().message();
  } else {
    try {
      const auto json = JSON::parse(**text);
      if (!json.is_array()) throw std::runtime_error("the list is not a JSON array");
      std::vector<RefineModel> models;
      for (const auto& element : json) {
        auto model = RefineModel::fromJSON(element);
        if (!model) throw std::runtime_error(model.error().message);
        models.push_back(std::move(*model));
      }
      return models;
    } catch (const std::exception& e) {
      failure = e.what();
    }
  }
  MurlaLog::refine().error("Failed to decode refine-models.json: %{public}s", failure);
  return RefineModelCatalog::all();
}

std::expected<fs::path, RefineDownloadError> RefineModelDownloadLive::modelFolder(const RefineModel& model) const {
  const auto name = HuggingFaceHub::folderName(model.huggingFaceRepo);
  if (!name) return std::unexpected(RefineDownloadError::invalidRepo(model.huggingFaceRepo));
  auto root = config_.modelsFolder();
  if (!root) return std::unexpected(RefineDownloadError::fileSystem("The refine models folder is not available: " +
                                                                    root.error().message()));
  auto folder = SafePath::joinInside(*root, *name);
  if (!folder) {
    return std::unexpected(RefineDownloadError::fileSystem("The model folder " + (*root / *name).string() +
                                                           " is a symbolic link"));
  }
  return *folder;
}

std::optional<fs::path> RefineModelDownloadLive::modelFile(const fs::path& folder, const RefineModel& model) {
  if (model.ggufFile) {
    auto file = SafePath::joinInside(folder, *model.ggufFile);
    if (file && isRegularFile(*file)) return file;
    return std::nullopt;
  }
  std::vector<fs::path> candidates;
  std::error_code ec;
  // With ec passed, a folder that cannot be opened gives an empty loop instead of an exception.
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    if (isGguf(entry.path().filename().string()) && isRegularFile(entry.path())) candidates.push_back(entry.path());
  }
  if (candidates.empty()) return std::nullopt;
  // Directory order is unspecified, so the smallest path is taken to get the same answer on each
  // call.
  return *std::min_element(candidates.begin(), candidates.end());
}

std::optional<fs::path> RefineModelDownloadLive::localURL(const RefineModel& model) const {
  auto folder = modelFolder(model);
  if (!folder || !modelFile(*folder, model)) return std::nullopt;
  return *folder;
}

std::expected<fs::path, RefineDownloadError> RefineModelDownloadLive::download(
    const RefineModel& model, const RefineModelDownloadClient::ProgressHandler& onProgress, std::stop_token stop) const {
  const std::string& repo = model.huggingFaceRepo;
  auto folder = modelFolder(model);
  if (!folder) return std::unexpected(folder.error());
  std::error_code ec;
  // Done before the listing is requested, so a failed listing can leave an empty folder behind.
  // localURL is not misled by it, since it needs the model file.
  fs::create_directories(*folder, ec);
  if (ec) return std::unexpected(RefineDownloadError::fileSystem("Could not create " + folder->string() + ": " + ec.message()));

  const Logger& log = MurlaLog::refine();
  log.info("Refine model download starting: %{public}s", repo);
  auto listing = hub_.listFiles(repo, stop);
  if (!listing) return std::unexpected(RefineDownloadError::fromHub(listing.error(), repo));
  const auto files = selectModelFiles(*listing, model);
  if (files.empty()) return std::unexpected(RefineDownloadError::noFiles(repo));

  RefineDownloadProgress progress;
  progress.totalUnitCount =
      model.sizeBytes > 0 ? model.sizeBytes : static_cast<std::int64_t>(files.size()) * unknownFileBudget;
  const auto report = [&] {
    if (onProgress) onProgress(progress);
  };
  report();

  std::int64_t bytesSoFar = 0;
  for (const auto& file : files) {
    auto size = hub_.download(
        repo, file, *folder,
        [&](std::int64_t bytesOfFile) {
          // The inner min caps at the total, the outer max keeps the value from falling. With a
          // total of 1,000, a first call with 65,536 bytes reports 1,000.
          progress.completedUnitCount =
              std::max(progress.completedUnitCount, std::min(bytesSoFar + bytesOfFile, progress.totalUnitCount));
          report();
        },
        stop);
    if (!size) return std::unexpected(RefineDownloadError::fromHub(size.error(), repo));
    bytesSoFar += *size;
  }
  // The total may be only a budget. A 4,000,000 byte file against 10,000,000 would otherwise end
  // at 40 percent.
  progress.completedUnitCount = progress.totalUnitCount;
  report();
  log.info("Refine model download complete: %{public}s", repo);
  return *folder;
}

std::expected<void, RefineDownloadError> RefineModelDownloadLive::deleteModel(const RefineModel& model) const {
  auto folder = modelFolder(model);
  if (!folder) return std::unexpected(folder.error());
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(*folder, ec))) return {};
  fs::remove_all(*folder, ec);
  if (ec) return std::unexpected(RefineDownloadError::fileSystem("Could not delete " + folder->string() + ": " + ec.message()));
  return {};
}

void RefineModelDownloadLive::revealInFinder(const std::optional<RefineModel>& model) const {
  auto root = config_.modelsFolder();
  if (!root) return;
  fs::path target = *root;
  if (model) {
    // A refused repository name is not reported here; the target just stays the root folder.
    if (auto folder = modelFolder(*model)) {
      std::error_code ec;
      if (fs::is_directory(*folder, ec)) target = *folder;
    }
  }
  config_.fileViewer.showFolder(target);
}
