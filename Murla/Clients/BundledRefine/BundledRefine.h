#pragma once
// The in-process branch of the refinement service: finds the selected model (the settings'
// bundledModelID) among the offered refine models, or takes the identifier alone for a model that is not
// offered, asks the download service for its folder, and lets the runner generate from the model's GGUF
// file with the system prompt, the user message, a budget of 512 tokens × 8 characters and the settings'
// temperature. The answer is trimmed and stripped of the dictation tags (code fences and quotation marks
// stay). No time-out applies; the stop token ends a running generation.
//
// Failures, all RefineError: bundledModelMissing when the model is not downloaded (or vanished before it
// could load), bundled with the runtime's text when it fails to load or generate, bundled with
// "Refine endpoint returned an empty response" for an empty answer.
#include <memory>

#include "Murla/Clients/BundledRefine/RefineRunner.h"
#include "Murla/Clients/LLMRefinementClient/LLMRefinementClient.h"
#include "Murla/Clients/RefineModelDownloadClient/RefineModelDownloadClient.h"

namespace BundledRefine {

inline constexpr int maxTokens = 512;

// The catalogue entry for an identifier that no offered model has.
RefineModel fallbackModel(const std::string& id);

LLMRefinementClient::RefineResult refine(const RefineModelDownloadClient& downloads, RefineRunner& runner,
                                         const std::string& transcript, const std::optional<std::string>& appName,
                                         const std::optional<std::string>& bundleID, const RefineSettings& settings,
                                         std::stop_token stop = {});

// The branch as LLMRefinementClient::live takes it. The runner must outlive the returned function.
LLMRefinementClient::RefineBody body(RefineModelDownloadClient downloads, RefineRunner& runner);

// The application's refinement service: both branches, the in-process one on `runner` (kept as long as
// the client). The application makes one runner and hands it over at start.
LLMRefinementClient liveClient(RefineModelDownloadClient downloads, std::shared_ptr<RefineRunner> runner);

}  // namespace BundledRefine
