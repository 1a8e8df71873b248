#pragma once
// The refinement service: passes one dictated transcript through a local language model (an Ollama server
// over HTTP, or the in-process runtime on a downloaded model, chosen by the settings' runtimeMode on every
// call) and answers the cleaned text; lists an Ollama server's models and tests the connection.
//
//   refine      the refined text, never empty; fails only with RefineError. It does not look at isEnabled
//               or fallbackOnError: whether to refine and what to do with a failure is the caller's choice.
//               The application name and bundle identifier only fill the system prompt and log lines.
//   listModels  the server's model names in its order (not sorted, not deduplicated); fails with RefineError.
//   ping        true when the listing succeeds with at least one model; never fails.
//
// Blocking calls, callable from any thread, any number at once; the record holds no state (the in-process
// runner, behind the bundled branch, is the only state). A stop request ends a pending Ollama request,
// which fails as `network`, and stops an in-process generation. A member left unset reports
// "Unimplemented: 'LLMRefinementClient.<name>'"; refine and listModels then fail with
// RefineError::Kind::unimplemented, ping answers false.
#include <expected>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "Murla/Clients/LLMRefinementClient/RefineError.h"
#include "MurlaCore/Settings/RefineSettings.h"
#include "MurlaCore/Shared/Operation.h"

struct LLMRefinementClient {
  using RefineResult = std::expected<std::string, RefineError>;
  using RefineBody = std::function<RefineResult(std::string transcript, std::optional<std::string> appName,
                                                std::optional<std::string> bundleID, RefineSettings settings,
                                                std::stop_token stop)>;

  Operation<RefineResult(std::string transcript, std::optional<std::string> appName,
                         std::optional<std::string> bundleID, RefineSettings settings, std::stop_token stop)>
      refine{"LLMRefinementClient.refine"};
  Operation<std::expected<std::vector<std::string>, RefineError>(std::string endpoint, std::stop_token stop)>
      listModels{"LLMRefinementClient.listModels"};
  Operation<bool(std::string endpoint, std::stop_token stop)> ping{"LLMRefinementClient.ping"};

  // The live record. `bundled` is the in-process branch (Murla/Clients/BundledRefine: BundledRefine::body,
  // or BundledRefine::liveClient for the whole record); without one, refine in bundled mode fails with
  // bundledRuntimeUnavailable, as in a build without the runtime.
  static LLMRefinementClient live(RefineBody bundled = {});
};
