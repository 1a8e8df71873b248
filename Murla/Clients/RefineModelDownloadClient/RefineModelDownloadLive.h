#pragma once
// The service behind RefineModelDownloadClient::live (see RefineModelDownloadClient.h for the contract).
//
// On disk every model has one folder directly inside "refine-models", named after its repository with "/"
// replaced by "_" ("bartowski/Qwen2.5-1.5B-Instruct-GGUF" -> "bartowski_Qwen2.5-1.5B-Instruct-GGUF"); files
// keep their repository paths below it. Repository identifiers are checked ("owner/name" of the hub's
// characters) before they become folder names or URLs, and listed paths are joined to the folder only when
// they stay inside it, so neither a download nor a delete can touch anything outside "refine-models".
//
// What is downloaded: the one GGUF file the runtime loads, the entry's `ggufFile`; for an entry without
// one (a custom repository) the first ".gguf" file of the repository listing. Files are written under a
// temporary name and renamed when complete (HuggingFaceHub), so a final name means a complete file and an
// interrupted download is resumed, never counted as downloaded.
//
// The object holds only its configuration; all operations may run at once on any threads.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "Murla/Clients/FileViewer/FileViewer.h"
#include "Murla/Clients/RefineModelDownloadClient/RefineModelDownloadClient.h"
#include "Murla/Platform/Http/HuggingFaceHub.h"

class RefineModelDownloadLive {
 public:
  struct Config {
    HuggingFaceHub::Config hub = defaultHubConfig();
    // "refine-models", created when missing.
    std::function<std::expected<std::filesystem::path, std::error_code>()> modelsFolder;
    // Where the shipped "refine-models.json" may be, in order; the first that exists is read.
    std::vector<std::filesystem::path> catalogueCandidates = defaultCatalogueCandidates();
    FileViewer fileViewer;
  };

  // Time-outs of 30 s without data and 3600 s per file, progress every 0.1 s at most, category "Refine".
  static HuggingFaceHub::Config defaultHubConfig();
  // "refine-models.json" beside the executable, then in its "Data" folder.
  static std::vector<std::filesystem::path> defaultCatalogueCandidates();

  RefineModelDownloadLive();
  explicit RefineModelDownloadLive(Config config);

  std::vector<RefineModel> curatedModels() const;
  std::optional<std::filesystem::path> localURL(const RefineModel& model) const;
  std::expected<std::filesystem::path, RefineDownloadError> download(
      const RefineModel& model, const RefineModelDownloadClient::ProgressHandler& onProgress,
      std::stop_token stop = {}) const;
  std::expected<void, RefineDownloadError> deleteModel(const RefineModel& model) const;
  void revealInFinder(const std::optional<RefineModel>& model) const;

  // The GGUF file the runtime loads from a model folder: the entry's ggufFile, or else the first ".gguf"
  // file of the folder in name order. Only a complete regular file counts (no link, no temporary file).
  static std::optional<std::filesystem::path> modelFile(const std::filesystem::path& folder, const RefineModel& model);

 private:
  std::expected<std::filesystem::path, RefineDownloadError> modelFolder(const RefineModel& model) const;

  Config config_;
  HuggingFaceHub hub_;
};
