#pragma once
// Where Whisper models live on disk and how they get there: the model folders under "models", when a model
// counts as present, the model repository's listing, the download and the deletion. No engine here.
//
// Layout: models/<owner>/<repository>/<safe name>/ holds the repository's file "ggml-<name>.bin" and a
// small manifest "model.json" ({"repository", "file", "sizeBytes"}) written once that file was complete.
// The safe name is the model name with every ".", "/" and "\" replaced by "_" ("tiny.en" -> "tiny_en");
// the name itself (what is loaded, logged and stored) keeps its dots.
//
// Presence: the manifest names a plain file of the folder, and that file is a regular file (not a link) of
// exactly the manifest's size. whisper.cpp would load a file cut off after its vocabulary and run on
// garbage, so a model file is never taken on its name alone: without a manifest, or of another size, the
// folder is an incomplete download.
//
// Downloads go through the shared hub downloader into a staging folder of their own (under the
// application's cache): the file grows there under a temporary name and is resumed after an interruption.
// The file must have the size and SHA-256 the listing gives and, where the store was configured with one
// for that name (`pinnedSha256`), the pinned SHA-256 as well: a listing that disagrees with the pin fails
// before anything is fetched.
// Only a complete file, with its manifest, is moved into the model folder; a failed download or move
// removes the model folder, never the staged part.
//
// Model names in the repository: every top-level file "ggml-<name>.bin", in the listing's order (other
// files, such as converted encoders or test models, are not models here).
//
// Stateless apart from the models folder, worked out once; every operation may run on any thread.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "Murla/Clients/Transcription/TranscriptionError.h"
#include "Murla/Platform/Http/HuggingFaceHub.h"

struct WhisperModelFile {
  std::string name;                       // "base.en"
  std::string path;                       // "ggml-base.en.bin"
  std::optional<std::int64_t> sizeBytes;  // from the listing
  std::optional<std::string> sha256;      // from the listing, for files kept in LFS
  bool operator==(const WhisperModelFile&) const = default;
};

class WhisperModelStore {
 public:
  using FolderProvider = std::function<std::expected<std::filesystem::path, std::error_code>()>;
  using FractionHandler = std::function<void(double fractionCompleted)>;

  static constexpr std::string_view defaultRepository = "ggerganov/whisper.cpp";
  static constexpr std::string_view manifestName = "model.json";

  struct Config {
    std::string repository{defaultRepository};
    HuggingFaceHub::Config hub = defaultHubConfig();
    FolderProvider modelsFolder;     // default: Storage::modelsFolder ("models", created when missing)
    FolderProvider downloadsFolder;  // default: "cache/whisper-downloads" in the application's folder
    // The SHA-256 a model's file must have whatever the listing says, by model name; none by default.
    std::function<std::optional<std::string>(std::string_view name)> pinnedSha256;
    // The models' family as the user knows it, for messages: "No <family> model named <name> in <repository>".
    std::string family = "Whisper";
  };

  // 30 s without data ends a request; no bound on a whole file (the large models are several GB, and a
  // stalled one resumes where it stopped); progress every 0.1 s at most; category "Models".
  static HuggingFaceHub::Config defaultHubConfig();

  // The name with ".", "/" and "\" each replaced by "_".
  static std::string safeName(std::string_view name);
  // The model name of a repository path "ggml-<name>.bin" (top level, non-empty name); nothing otherwise.
  static std::optional<std::string> modelNameOfFile(std::string_view path);

  WhisperModelStore();
  explicit WhisperModelStore(Config config);
  const std::string& repository() const { return config_.repository; }

  // The models folder, worked out (and created) on first success and kept. A failure is logged as
  // "Could not create Application Support folder: …" and tried again next time.
  std::expected<std::filesystem::path, TranscriptionError> modelsBaseFolder() const;
  // models/<owner>/<repository>/<safe name>. Fails for an empty name and one holding NUL (neither can name
  // a model, and the first would be the whole repository's folder), and when there is no models folder.
  std::expected<std::filesystem::path, TranscriptionError> modelFolder(std::string_view name) const;

  bool isPresent(std::string_view name) const;
  // The names of the models of this repository present on disk, in name order (no network).
  std::vector<std::string> presentModels() const;
  // The model file of a present model.
  std::optional<std::filesystem::path> modelFile(std::string_view name) const;

  // The repository's models in its order. Fails with the hub's error.
  std::expected<std::vector<WhisperModelFile>, TranscriptionError> listModels(std::stop_token stop = {}) const;

  // Downloads the model unless present (an incomplete folder is removed first); fractions 0 … 1 of the
  // file arrive on the calling thread. On failure the model folder is gone and the error is passed on; a
  // name the repository does not list is "ModelDownload" -8 "No <family> model named <name> in <repository>".
  std::expected<void, TranscriptionError> downloadIfNeeded(const std::string& name, const FractionHandler& onFraction,
                                                           std::stop_token stop = {}) const;

  // Removes the model's folder; answers whether there was one.
  std::expected<bool, TranscriptionError> remove(std::string_view name) const;

 private:
  std::expected<void, TranscriptionError> download(const std::string& name, const std::filesystem::path& folder,
                                                    const FractionHandler& onFraction, std::stop_token stop) const;

  Config config_;
  HuggingFaceHub hub_;
  mutable std::mutex baseMutex_;
  mutable std::optional<std::filesystem::path> base_;
};

// Moves every top-level entry of `source` into `destination`, in listing order. The first failed move stops
// the walk and is answered; entries moved before it stay moved.
std::expected<void, std::error_code> moveFolderContents(const std::filesystem::path& source,
                                                        const std::filesystem::path& destination);
