#pragma once
// The transcription models of the settings window: every model the transcription service can use with its
// downloaded flag, the curated catalogue with the same flag, the recommended Parakeet model, the selection
// (settings: selectedModel), one download at a time with progress and cancellation, deletion, and showing
// the model's folder. It keeps the shared "modelBootstrapState" (which the dictation reads before it
// records) in step with the selected model, and marks the first-run bootstrap done (settings:
// hasCompletedModelBootstrap) after the first successful download.
//
//   fetchModels             one listing at a time: the recommendation, the names and each name's presence,
//                           all asked concurrently → modelsLoaded; when the listing fails (offline), only
//                           the Parakeet TDT models and the catalogue's, each as found on disk
//   modelsLoaded            the list (the two Parakeet TDT models added at the front when missing), the
//                           catalogue's flags, the recommended model by output language; after a good
//                           listing a wildcard selection is resolved, and on a first run with nothing
//                           downloaded the selection moves to the recommended model unless it can
//                           transcribe now (the built-in recogniser)
//   selectModel(name)       a pattern resolved over the list, then stored, whether downloaded or not
//   downloadSelectedModel   downloads the model selected now; refused while a download runs
//   downloadProgress(f)     the running download's fraction; the bootstrap's too while it is the selection
//   downloadCompleted(r)    back to idle; success marks that model downloaded and the bootstrap done,
//                           failure keeps its text (with the failing host) for the views and the bootstrap
//   cancelDownload          stops the download at once; it reports nothing afterwards, and since the
//                           user chose it, it is no failure: the bootstrap is left without an error
//   deleteSelectedModel     counts the selection not ready, deletes it, then lists again; a failure is
//                           reported like a download's but leaves a running download alone
//   openModelLocation       the Parakeet folder for a Parakeet TDT selection, else the Whisper model folder
//   toggleModelDisplay      all catalogue entries or the short list
//
// The reducer runs on the main thread; shared values are changed only in single locked mutations of the
// fields named, so other features' changes in between are kept.
#include <cstdint>
#include <expected>
#include <optional>
#include <ostream>
#include <string>
#include <variant>
#include <vector>

#include "Murla/Clients/Transcription/TranscriptionError.h"
#include "Murla/Features/Settings/ModelDownload/CuratedModels.h"
#include "MurlaCore/Settings/MurlaSettings.h"
#include "MurlaCore/Shared/Shared.h"
#include "MurlaCore/SharedState/ModelBootstrapState.h"
#include "MurlaCore/Store/Effect.h"

struct ModelDownloadFeature {
  // The cancellation identifier of one download: a number fresh for each download of the run.
  enum class DownloadID : std::int64_t {};

  struct State {
    Shared<MurlaSettings> kivSettings{settingsFileKey()};
    Shared<ModelBootstrapState> modelBootstrapState{modelBootstrapStateKey()};
    std::vector<ModelInfo> availableModels;      // unique names, in the order listed
    std::vector<CuratedModelInfo> curatedModels;  // the catalogue, in file order
    std::string recommendedModel;
    bool showAllModels = false;
    bool isLoadingModels = false;
    bool isDownloading = false;
    double downloadProgress = 0;
    std::optional<std::string> downloadError;    // the last failed download's or deletion's text
    std::optional<std::string> downloadingModelName;
    std::optional<DownloadID> activeDownloadID;
    std::int64_t downloadsStarted = 0;

    // Whether a model that has to be downloaded is on disk. The built-in recogniser is a fallback that
    // needs no download and never counts: a user with nothing else is still a first-run user.
    bool anyModelDownloaded() const;
    // Whether the selected model can transcribe now: the built-in recogniser, which needs no download,
    // or a listed model on disk.
    bool selectionCanTranscribe() const;

    // The feature's own fields; the shared values are the same for every copy.
    bool operator==(const State& other) const;
  };

  struct selectModel { std::string name; bool operator==(const selectModel&) const = default; };
  struct modelsLoaded {
    std::string recommended;
    std::vector<ModelInfo> available;
    bool listingFailed = false;  // available then holds only the offered models, as found on disk
    bool operator==(const modelsLoaded&) const = default;
  };
  struct downloadProgress { double fraction; bool operator==(const downloadProgress&) const = default; };
  struct downloadCompleted {
    std::expected<std::string, TranscriptionError> result;  // the model downloaded, or the failure
    bool operator==(const downloadCompleted&) const = default;
  };
  struct deleteFailed { TranscriptionError error; bool operator==(const deleteFailed&) const = default; };
  struct fetchModels { bool operator==(const fetchModels&) const = default; };
  struct toggleModelDisplay { bool operator==(const toggleModelDisplay&) const = default; };
  struct downloadSelectedModel { bool operator==(const downloadSelectedModel&) const = default; };
  struct cancelDownload { bool operator==(const cancelDownload&) const = default; };
  struct deleteSelectedModel { bool operator==(const deleteSelectedModel&) const = default; };
  struct openModelLocation { bool operator==(const openModelLocation&) const = default; };

  using Action = std::variant<selectModel, modelsLoaded, downloadProgress, downloadCompleted, deleteFailed,
                              fetchModels, toggleModelDisplay, downloadSelectedModel, cancelDownload,
                              deleteSelectedModel, openModelLocation>;

  static Effect<Action> reduce(State& state, const Action& action);

  // "en…" in any case is English; an absent or empty language is not.
  static bool isEnglishOutputLanguage(const std::optional<std::string>& language);
  // The English Parakeet TDT model for English output, otherwise the multilingual one.
  static std::string preferredParakeetModel(const std::optional<std::string>& language);
  // The error's message, followed by " (host)" when it names a failing URL with a host.
  static std::string downloadFailureText(const TranscriptionError& error);
  // Writes the selected model's identifier, display name and readiness into the bootstrap state; nothing
  // while the selection is empty. An earlier error and progress stay unless the model is downloaded.
  static void syncBootstrapState(State& state);
};

// For test failure messages.
void PrintTo(const ModelDownloadFeature::State& state, std::ostream* os);
void PrintTo(const ModelDownloadFeature::downloadCompleted& action, std::ostream* os);
void PrintTo(const ModelDownloadFeature::deleteFailed& action, std::ostream* os);
