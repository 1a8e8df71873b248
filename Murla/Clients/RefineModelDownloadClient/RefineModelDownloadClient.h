#pragma once
// The refine model download service: which refine models are offered, where a model lives on disk and
// whether it can be loaded, downloading it from its Hugging Face repository with byte progress, deleting
// it, and showing its folder in the desktop's file manager.
//
//   curatedModels   the offered models: the shipped "refine-models.json", else the built-in catalogue.
//   localURL        the model's folder inside "refine-models" when the file the runtime loads (the
//                   entry's GGUF file) is there complete; nothing otherwise.
//   download        fetches the files the runtime loads into the model's folder and answers the folder.
//                   `onProgress` gets the same progress value each time, in bytes of the whole model, on the
//                   calling thread, at most once per 0.1 s while data arrives, plus once at the start and
//                   once at the end (the full total). Cancelled through the stop token.
//   deleteModel     removes the model's folder and everything in it; nothing there is no error.
//   revealInFinder  opens the model's folder (or "refine-models" when no model is given or its folder is
//                   missing) in the file manager. Never fails.
//
// All blocking, callable from any thread. Run at most one download per model at a time. A member left
// unset reports "Unimplemented: 'RefineModelDownloadClient.<name>'" and answers an empty list, nothing,
// or RefineDownloadError::Kind::unimplemented.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

#include "Murla/Clients/RefineModelDownloadClient/RefineDownloadError.h"
#include "MurlaCore/Models/RefineModel.h"
#include "MurlaCore/Shared/Operation.h"

// Progress of one download, in bytes; only completedUnitCount changes during it.
struct RefineDownloadProgress {
  std::int64_t totalUnitCount = 0;
  std::int64_t completedUnitCount = 0;
  double fractionCompleted() const {
    return totalUnitCount > 0 ? static_cast<double>(completedUnitCount) / static_cast<double>(totalUnitCount) : 0.0;
  }
};

class RefineModelDownloadLive;

struct RefineModelDownloadClient {
  using ProgressHandler = std::function<void(const RefineDownloadProgress&)>;

  Operation<std::vector<RefineModel>()> curatedModels{"RefineModelDownloadClient.curatedModels"};
  Operation<std::optional<std::filesystem::path>(RefineModel model)> localURL{"RefineModelDownloadClient.localURL"};
  Operation<std::expected<std::filesystem::path, RefineDownloadError>(RefineModel model, ProgressHandler onProgress,
                                                                      std::stop_token stop)>
      download{"RefineModelDownloadClient.download"};
  // ("delete" in the service's vocabulary.)
  Operation<std::expected<void, RefineDownloadError>(RefineModel model)> deleteModel{
      "RefineModelDownloadClient.delete"};
  Operation<void(std::optional<RefineModel> model)> revealInFinder{"RefineModelDownloadClient.revealInFinder"};

  // Every operation forwards to `service` (a default one when none is given).
  static RefineModelDownloadClient live(std::shared_ptr<RefineModelDownloadLive> service = nullptr);
};
