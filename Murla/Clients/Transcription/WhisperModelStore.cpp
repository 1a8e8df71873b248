/*
 * Keeps speech models on disk, one folder per model below the models folder, and fetches missing
 * ones from a hub repository. A model counts as present when its folder holds a readable manifest
 * and the file named there passes the hub's completeness check, so presence is read from disk on
 * each call. A download is staged in a separate folder, gets its manifest there and is then moved
 * into place. The models folder is cached under a mutex once it has been resolved.
 */
#include "Murla/Clients/Transcription/WhisperModelStore.h"

#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>

#include "Murla/Clients/Transcription/TranscriptionErrors.h"
#include "Murla/Platform/Http/SafePath.h"
#include "MurlaCore/Logging/MurlaLog.h"
#include "MurlaCore/Storage/FileOperations.h"
#include "MurlaCore/Storage/StorageLocations.h"

namespace fs = std::filesystem;

namespace {

constexpr std::string_view filePrefix = "ggml-";
constexpr std::string_view fileSuffix = ".bin";

TranscriptionError downloadError(int code, std::string message) {
  return {"ModelDownload", code, std::move(message)};
}

// A failed request names the hub it went to, so that the user sees which host could not be reached.
TranscriptionError fromHub(const HubError& error, const std::string& endpoint) {
  // Cancellation is sorted out before any code is computed, because downloadIfNeeded logs it as a
  // notice and not as an error.
  if (error.kind == HubError::Kind::http && error.httpKind == HttpError::Kind::cancelled)
    return TranscriptionErrors::cancelled();
  // -8 is taken by "no such model".
  const int code = error.kind == HubError::Kind::checksumMismatch ? -9
                   : error.kind == HubError::Kind::libraryMissing ? -10
                                                                   : -1 - static_cast<int>(error.kind);
  // The code is now -9, -10 or, for the remaining kinds, -1 minus the enum value: 0 gives -1 and 2
  // gives -3. Reordering HubError::Kind therefore changes the reported codes.
  TranscriptionError converted = downloadError(code, error.message);
  if (error.kind == HubError::Kind::http || error.kind == HubError::Kind::badStatus) converted.failingURL = endpoint;
  return converted;
}

struct Manifest {
  std::string file;
  std::int64_t sizeBytes = 0;
};

// A manifest that cannot be opened or parsed, or that lacks a key, gives nullopt, so its model
// counts as not present and the next downloadIfNeeded fetches it again.
std::optional<Manifest> readManifest(const fs::path& folder) {
  std::ifstream in(folder / WhisperModelStore::manifestName);
  if (!in) return std::nullopt;
  try {
    const auto json = nlohmann::json::parse(in);
    Manifest manifest{json.at("file").get<std::string>(), json.at("sizeBytes").get<std::int64_t>()};
    // The name is later joined to the model's folder, so it has to be a plain file name; one that
    // could lead elsewhere discards the whole manifest.
    if (manifest.file.find('/') != std::string::npos || !SafePath::isPlainRelative(manifest.file)) return std::nullopt;
    return manifest;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::expected<void, std::error_code> writeManifest(const fs::path& folder, const nlohmann::json& json) {
  return Storage::writeFileAtomically(folder / WhisperModelStore::manifestName, json.dump());
}

// Looks at the path itself without following a symlink, so a dangling link also counts as
// something that has to be removed.
bool somethingAt(const fs::path& path) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(path, ec));
}

}  // namespace

HuggingFaceHub::Config WhisperModelStore::defaultHubConfig() {
  // The hub's own timeouts and progress rate, but no limit on a request's total time: a large model on a
  // slow line may take hours.
  HuggingFaceHub::Config config;
  config.totalTimeout = std::chrono::milliseconds(0);
  config.logger = &MurlaLog::models();
  return config;
}

// Turns a name into a single folder name: "a.b/c" becomes "a_b_c", and ".." cannot climb out of
// the repository's folder. This cannot be reversed, which is why presentModels takes names from
// the manifests and not from the folders.
std::string WhisperModelStore::safeName(std::string_view name) {
  std::string safe(name);
  for (char& c : safe)
    if (c == '.' || c == '/' || c == '\\') c = '_';
  return safe;
}

// "ggml-tiny.bin" gives "tiny". The length has to exceed prefix plus suffix, 5 + 4 = 9, so
// "ggml-.bin" is refused and the name is never empty. Paths with a slash are refused too, which
// leaves out files in subfolders of the repository.
std::optional<std::string> WhisperModelStore::modelNameOfFile(std::string_view path) {
  if (path.size() <= filePrefix.size() + fileSuffix.size() || !path.starts_with(filePrefix) ||
      !path.ends_with(fileSuffix) || path.find('/') != std::string_view::npos)
    return std::nullopt;
  return std::string(path.substr(filePrefix.size(), path.size() - filePrefix.size() - fileSuffix.size()));
}

WhisperModelStore::WhisperModelStore() : WhisperModelStore(Config{}) {}

// The hub is built from config_ and not from the moved-from parameter, so config_ must be declared
// before hub_ in the class. Folder functions left unset are filled in here, and later code calls
// them without checking.
WhisperModelStore::WhisperModelStore(Config config) : config_(std::move(config)), hub_(config_.hub) {
  if (!config_.modelsFolder) config_.modelsFolder = [] { return Storage::modelsFolder(); };
  if (!config_.downloadsFolder)
    config_.downloadsFolder = []() -> std::expected<fs::path, std::error_code> {
      auto cache = Storage::appSupportSubfolder("cache");
      if (!cache) return cache;
      return *cache / "whisper-downloads";
    };
}

std::expected<fs::path, TranscriptionError> WhisperModelStore::modelsBaseFolder() const {
  // The lock is held while the folder is resolved, so concurrent first calls do that work once. A
  // failure is not cached, and the next call tries again.
  std::lock_guard lock(baseMutex_);
  if (base_) return *base_;
  auto folder = config_.modelsFolder();
  if (!folder) {
    MurlaLog::models().error("Could not create Application Support folder: %{public}s", folder.error().message());
    return std::unexpected(TranscriptionErrors::fromFileSystem(folder.error(), "Could not create the models folder"));
  }
  base_ = *folder;
  return *base_;
}

std::expected<fs::path, TranscriptionError> WhisperModelStore::modelFolder(std::string_view name) const {
  // An empty name would lead to the repository's own folder, and remove would then delete all its
  // models. A NUL would cut the path short once it reaches the system as a C string.
  if (name.empty() || name.find('\0') != std::string_view::npos)
    return std::unexpected(TranscriptionErrors::emptyModelName());
  auto base = modelsBaseFolder();
  if (!base) return std::unexpected(base.error());
  const auto& repo = config_.repository;
  // The repository is split at its first slash into two folder levels: "owner/repo" with model
  // "a.b" lies in owner/repo/a_b below the base.
  const auto slash = repo.find('/');
  return *base / repo.substr(0, slash) / repo.substr(slash + 1) / safeName(name);
}

std::optional<fs::path> WhisperModelStore::modelFile(std::string_view name) const {
  auto folder = modelFolder(name);
  if (!folder) return std::nullopt;
  auto manifest = readManifest(*folder);
  if (!manifest) return std::nullopt;
  // The size compared is the one recorded at download time, and no SHA-256 is passed, so the hash
  // is a matter for the download.
  if (!HuggingFaceHub::isComplete(*folder, HubFile{manifest->file, manifest->sizeBytes})) return std::nullopt;
  return *folder / manifest->file;
}

bool WhisperModelStore::isPresent(std::string_view name) const { return modelFile(name).has_value(); }

std::vector<std::string> WhisperModelStore::presentModels() const {
  auto base = modelsBaseFolder();
  if (!base) return {};
  const auto& repo = config_.repository;
  const auto slash = repo.find('/');
  std::vector<std::string> names;
  std::error_code ec;
  // If the folder cannot be opened, for instance before the first download, the error code
  // constructor yields an end iterator and the list stays empty.
  for (const auto& entry : fs::directory_iterator(*base / repo.substr(0, slash) / repo.substr(slash + 1), ec)) {
    auto manifest = readManifest(entry.path());
    auto name = manifest ? modelNameOfFile(manifest->file) : std::nullopt;
    // The folder must be the one the manifest's model name maps to. A copied or renamed folder
    // would otherwise list its model twice, since isPresent looks in the folder derived from the
    // name.
    if (name && entry.path().filename() == safeName(*name) && isPresent(*name)) names.push_back(std::move(*name));
  }
  // Directory order is unspecified, so sorting gives callers a stable list.
  std::sort(names.begin(), names.end());
  return names;
}

std::expected<std::vector<WhisperModelFile>, TranscriptionError> WhisperModelStore::listModels(
    std::stop_token stop) const {
  auto files = hub_.listFiles(config_.repository, std::move(stop));
  if (!files) return std::unexpected(fromHub(files.error(), hub_.config().endpoint));
  std::vector<WhisperModelFile> models;
  for (const auto& file : *files) {
    // Repository files that do not fit the model naming pattern are skipped without an error.
    if (auto name = modelNameOfFile(file.path))
      models.push_back({std::move(*name), file.path, file.sizeBytes, file.sha256});
  }
  return models;
}

std::expected<void, TranscriptionError> WhisperModelStore::downloadIfNeeded(const std::string& name,
                                                                            const FractionHandler& onFraction,
                                                                            std::stop_token stop) const {
  auto folder = modelFolder(name);
  if (!folder) return std::unexpected(folder.error());
  // A model already present needs no network access, and onFraction is not called for it.
  if (isPresent(name)) return {};

  std::error_code ec;
  // Whatever lies here failed the presence check, so it is cleared before new files are moved in.
  if (somethingAt(*folder)) {
    fs::remove_all(*folder, ec);
    if (ec) return std::unexpected(TranscriptionErrors::fromFileSystem(ec, "Could not remove " + folder->string()));
  }
  MurlaLog::models().info("Downloading model %{public}s", name);
  // Just the parent is created now; download makes the model's own folder once the bytes have
  // arrived.
  fs::create_directories(folder->parent_path(), ec);
  if (ec)
    return std::unexpected(TranscriptionErrors::fromFileSystem(ec, "Could not create " + folder->parent_path().string()));

  auto downloaded = download(name, *folder, onFraction, std::move(stop));
  if (!downloaded) {
    // The move may have failed halfway, so the target is cleared. An error from this removal is
    // ignored in favour of the download's own, and the staging folder is left as it is.
    if (somethingAt(*folder)) fs::remove_all(*folder, ec);
    // A download the user stopped is no error.
    if (TranscriptionErrors::isCancelled(downloaded.error()))
      MurlaLog::models().notice("Download of model %{public}s cancelled", name);
    else
      MurlaLog::models().error("Error downloading model %{public}s: %{public}s", name, downloaded.error().message);
  }
  return downloaded;
}

std::expected<void, TranscriptionError> WhisperModelStore::download(const std::string& name, const fs::path& folder,
                                                                   const FractionHandler& onFraction,
                                                                   std::stop_token stop) const {
  auto models = listModels(stop);
  if (!models) return std::unexpected(models.error());
  auto model = std::find_if(models->begin(), models->end(), [&](const auto& m) { return m.name == name; });
  if (model == models->end())
    return std::unexpected(downloadError(-8, "No " + config_.family + " model named " + name + " in " + config_.repository));

  auto sha256 = model->sha256;
  // A pinned hash takes precedence. If the listing shows a different one, the download is refused
  // before any model bytes are fetched; if it shows none, the pinned hash is what the hub
  // receives.
  if (auto pinned = config_.pinnedSha256 ? config_.pinnedSha256(name) : std::nullopt) {
    if (sha256 && *sha256 != *pinned) {
      MurlaLog::models().error("%{public}s is listed with SHA-256 %{public}s, expected %{public}s", model->path, *sha256,
                               *pinned);
      return std::unexpected(downloadError(-9, config_.repository + " lists another " + model->path +
                                                   " than the one expected (checksum mismatch)"));
    }
    sha256 = pinned;
  }

  auto downloads = config_.downloadsFolder();
  if (!downloads) return std::unexpected(TranscriptionErrors::fromFileSystem(downloads.error(), "No download folder"));
  // Staging lies apart from the folder that modelFile looks in, so a partial download is not taken
  // for a present model.
  const fs::path staging = *downloads / safeName(name);
  std::error_code ec;
  fs::create_directories(staging, ec);
  if (ec) return std::unexpected(TranscriptionErrors::fromFileSystem(ec, "Could not create " + staging.string()));

  const auto size = model->sizeBytes;
  auto bytes = hub_.download(
      config_.repository, HubFile{model->path, size, sha256}, staging,
      [&](std::int64_t got) {
        // With a size of 200, 50 bytes report 0.25 and 210 are capped at 1.0. An unknown or zero
        // size reports nothing, which also avoids dividing by zero.
        if (onFraction && size && *size > 0) onFraction(std::min(1.0, static_cast<double>(got) / static_cast<double>(*size)));
      },
      stop);
  if (!bytes) return std::unexpected(fromHub(bytes.error(), hub_.config().endpoint));
  // Written after the bytes are complete, with the size the hub returned, because the listing may
  // give none.
  if (auto written = writeManifest(staging, {{"repository", config_.repository}, {"file", model->path}, {"sizeBytes", *bytes}});
      !written)
    return std::unexpected(TranscriptionErrors::fromFileSystem(written.error(), "Could not write the model manifest"));

  fs::create_directories(folder, ec);
  if (ec) return std::unexpected(TranscriptionErrors::fromFileSystem(ec, "Could not create " + folder.string()));
  if (auto moved = moveFolderContents(staging, folder); !moved)
    return std::unexpected(TranscriptionErrors::fromFileSystem(moved.error(), "Could not move the model into " + folder.string()));
  MurlaLog::models().info("Downloaded model to %{public}s", folder.string());
  return {};
}

// An unusable name or an absent folder gives false and no error. Incomplete models are deleted
// too, since the manifest is not consulted.
std::expected<bool, TranscriptionError> WhisperModelStore::remove(std::string_view name) const {
  auto folder = modelFolder(name);
  if (!folder || !somethingAt(*folder)) return false;
  std::error_code ec;
  fs::remove_all(*folder, ec);
  if (ec) return std::unexpected(TranscriptionErrors::fromFileSystem(ec, "Could not remove " + folder->string()));
  return true;
}

// Moves entries by renaming, so nothing is copied, but both folders must be on the same file
// system and the destination must exist. It stops at the first failure and does not move back what
// has already gone over.
std::expected<void, std::error_code> moveFolderContents(const fs::path& source, const fs::path& destination) {
  std::error_code ec;
  fs::directory_iterator entries(source, ec);
  if (ec) return std::unexpected(ec);
  std::vector<fs::path> names;
  // Names are collected first because renaming entries during the iteration could change what the
  // iterator returns.
  for (const auto& entry : entries) names.push_back(entry.path().filename());
  for (const auto& name : names) {
    fs::rename(source / name, destination / name, ec);
    if (ec) return std::unexpected(ec);
  }
  return {};
}
