#include "Murla/Clients/LLMRefinementClient/LLMRefinementClient.h"

#include "Murla/Clients/LLMRefinementClient/OllamaChatClient.h"

LLMRefinementClient LLMRefinementClient::live(RefineBody bundled) {
  LLMRefinementClient client;
  client.refine = [bundled = std::move(bundled)](std::string transcript, std::optional<std::string> appName,
                                                 std::optional<std::string> bundleID, RefineSettings settings,
                                                 std::stop_token stop) -> RefineResult {
    if (settings.runtimeMode == RefineRuntimeMode::ollama) {
      return OllamaChatClient().refine(transcript, appName, bundleID, settings, std::move(stop));
    }
    if (!bundled) return std::unexpected(RefineError::bundledRuntimeUnavailable());
    return bundled(std::move(transcript), std::move(appName), std::move(bundleID), std::move(settings), std::move(stop));
  };
  client.listModels = [](std::string endpoint, std::stop_token stop) {
    return OllamaChatClient().listModels(endpoint, std::move(stop));
  };
  client.ping = [](std::string endpoint, std::stop_token stop) {
    auto models = OllamaChatClient().listModels(endpoint, std::move(stop));
    return models.has_value() && !models->empty();
  };
  return client;
}
