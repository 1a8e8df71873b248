/*
 * Turns a transcript into refined text with a locally stored model. refine resolves the model
 * identifier to a file, builds the prompts, runs the generator and cleans its answer, mapping each
 * failure to a RefineError. body binds the download service and the runner into the function that
 * the general refinement client calls, and liveClient adds shared ownership of the runner to it.
 */
#include "Murla/Clients/BundledRefine/BundledRefine.h"

#include <algorithm>

#include "Murla/Clients/LLMRefinementClient/RefineText.h"
#include "Murla/Clients/RefineModelDownloadClient/RefineModelDownloadLive.h"
#include "MurlaCore/Logging/MurlaLog.h"

namespace BundledRefine {

// The identifier serves as both name and repository, and the repository is what the folder look-up
// needs. The remaining values are placeholders for display.
RefineModel fallbackModel(const std::string& id) {
  RefineModel model;
  model.displayName = id;
  model.huggingFaceRepo = id;
  model.accuracyStars = 3;
  model.speedStars = 3;
  model.storageSize = "—";
  model.sizeBytes = 0;
  return model;
}

LLMRefinementClient::RefineResult refine(const RefineModelDownloadClient& downloads, RefineRunner& runner,
                                         const std::string& transcript, const std::optional<std::string>& appName,
                                         const std::optional<std::string>& bundleID, const RefineSettings& settings,
                                         std::stop_token stop) {
  const std::string& id = settings.bundledModelID;
  const auto models = downloads.curatedModels();
  const auto offered = std::find_if(models.begin(), models.end(), [&](const RefineModel& m) { return m.huggingFaceRepo == id; });
  const RefineModel model = offered != models.end() ? *offered : fallbackModel(id);
  const auto folder = downloads.localURL(model);
  const auto file = folder ? RefineModelDownloadLive::modelFile(*folder, model) : std::nullopt;
  // A model without a folder and a folder without a usable model file end the same way, before the
  // runner is touched.
  if (!file) return std::unexpected(RefineError::bundledModelMissing(id));

  const std::string systemPrompt = settings.resolvedSystemPrompt(appName, bundleID);
  const Logger& log = MurlaLog::refine();
  log.info("Bundled refine call to model %{public}s appName=%{public}s", id, appName.value_or("unknown"));
  log.debug("Bundled refine input: %{private}s", transcript);

  auto output = runner.generate(*file, systemPrompt, RefineText::userMessage(transcript), maxTokens,
                                settings.temperature, std::move(stop));
  if (!output) {
    // Only a missing file and a missing runtime have errors of their own. The other kinds leave
    // the switch and pass on the bare detail, not message(), so the runner's prefix is not nested
    // inside the one RefineError adds.
    switch (output.error().kind) {
      case RefineRunnerError::Kind::modelDirectoryMissing: return std::unexpected(RefineError::bundledModelMissing(id));
      case RefineRunnerError::Kind::bundledRuntimeUnavailable:
        return std::unexpected(RefineError::bundledRuntimeUnavailable());
      case RefineRunnerError::Kind::loadFailed:
      case RefineRunnerError::Kind::generationFailed: break;
    }
    return std::unexpected(RefineError::bundled(output.error().detail));
  }
  std::string cleaned = RefineText::stripDictationTags(RefineText::trimWhitespace(*output));
  // The check must follow the stripping: an answer of "[DICTATION][/DICTATION]" is not empty until
  // its tags are gone.
  if (cleaned.empty()) return std::unexpected(RefineError::bundled(RefineError::emptyResponse().message()));
  log.debug("Bundled refine output: %{private}s", cleaned);
  return cleaned;
}

LLMRefinementClient::RefineBody body(RefineModelDownloadClient downloads, RefineRunner& runner) {
  return [downloads = std::move(downloads), &runner](std::string transcript, std::optional<std::string> appName,
                                                     std::optional<std::string> bundleID, RefineSettings settings,
                                                     std::stop_token stop) {
    return refine(downloads, runner, transcript, appName, bundleID, settings, std::move(stop));
  };
}

LLMRefinementClient liveClient(RefineModelDownloadClient downloads, std::shared_ptr<RefineRunner> runner) {
  return LLMRefinementClient::live(
      [runner, refine = body(std::move(downloads), *runner)](
          std::string transcript, std::optional<std::string> appName, std::optional<std::string> bundleID,
          RefineSettings settings, std::stop_token stop) {
        return refine(std::move(transcript), std::move(appName), std::move(bundleID), std::move(settings),
                      std::move(stop));
      });
}

}  // namespace BundledRefine
