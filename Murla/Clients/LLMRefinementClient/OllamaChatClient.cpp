#include "Murla/Clients/LLMRefinementClient/OllamaChatClient.h"

#include <cmath>
#include <nlohmann/json.hpp>

#include "Murla/Clients/LLMRefinementClient/RefineText.h"
#include "Murla/Platform/Http/HttpUrl.h"
#include "MurlaCore/Logging/MurlaLog.h"

namespace {

bool isSuccess(long status) { return status >= 200 && status <= 299; }

// A request to the user's server. A redirect is followed only on that server: neither the transcript nor
// a listing or connection test goes anywhere else.
HttpRequest endpointRequest(std::string url) {
  HttpRequest request;
  request.url = std::move(url);
  request.keepToOrigin = true;
  return request;
}

// A request time-out in whole milliseconds from the settings' seconds. A value that is not a positive
// finite number gets the usual default of 60 s; a huge one is held to a day so it cannot overflow.
std::chrono::milliseconds requestTimeout(double seconds) {
  if (!std::isfinite(seconds) || seconds <= 0) return std::chrono::milliseconds(60'000);
  const double ms = std::min(seconds * 1000.0, 86'400'000.0);
  return std::chrono::milliseconds(std::max<long long>(1, std::llround(ms)));
}

// Throws nlohmann::json::exception (caught by the caller) for a member of the wrong type.
std::string chatReplyContent(const nlohmann::json& reply) {
  if (!reply.is_object()) throw std::runtime_error("the reply is not a JSON object");
  const auto message = reply.find("message");
  if (message == reply.end() || message->is_null()) return {};
  if (!message->is_object()) throw std::runtime_error("\"message\" is not an object");
  if (const auto role = message->find("role"); role != message->end() && !role->is_null() && !role->is_string()) {
    throw std::runtime_error("\"message.role\" is not a string");
  }
  const auto content = message->find("content");
  if (content == message->end() || content->is_null()) return {};
  if (!content->is_string()) throw std::runtime_error("\"message.content\" is not a string");
  return content->get<std::string>();
}

std::vector<std::string> tagNames(const nlohmann::json& reply) {
  if (!reply.is_object()) throw std::runtime_error("the reply is not a JSON object");
  const auto models = reply.find("models");
  if (models == reply.end() || !models->is_array()) throw std::runtime_error("\"models\" is missing or not an array");
  std::vector<std::string> names;
  names.reserve(models->size());
  for (const auto& entry : *models) {
    if (!entry.is_object() || !entry.contains("name") || !entry["name"].is_string()) {
      throw std::runtime_error("a model entry has no text \"name\"");
    }
    names.push_back(entry["name"].get<std::string>());
  }
  return names;
}

}  // namespace

std::expected<std::string, RefineError> OllamaChatClient::requestURL(std::string_view endpoint,
                                                                      std::string_view apiPath) {
  if (const auto missing = HttpUrl::unavailable())
    return std::unexpected(RefineError::network("HTTP is not available: " + missing->message()));
  if (!HttpUrl::isHttp(endpoint)) return std::unexpected(RefineError::invalidEndpoint(std::string(endpoint)));
  auto path = HttpUrl::path(endpoint);
  if (!path) return std::unexpected(RefineError::invalidEndpoint(std::string(endpoint)));
  std::string_view trimmed = *path;
  while (!trimmed.empty() && trimmed.front() == '/') trimmed.remove_prefix(1);
  while (!trimmed.empty() && trimmed.back() == '/') trimmed.remove_suffix(1);
  const std::string newPath = trimmed.empty() ? std::string(apiPath) : "/" + std::string(trimmed) + std::string(apiPath);
  auto url = HttpUrl::withPath(endpoint, newPath);
  if (!url) return std::unexpected(RefineError::invalidEndpoint(std::string(endpoint)));
  return *url;
}

std::expected<std::string, RefineError> OllamaChatClient::chatRequestBody(const RefineSettings& settings,
                                                                          std::string_view systemPrompt,
                                                                          std::string_view userMessage) {
  if (!std::isfinite(settings.temperature)) {
    return std::unexpected(RefineError::decodingFailed("The temperature " + std::to_string(settings.temperature) +
                                                       " is not a number that JSON can hold."));
  }
  nlohmann::ordered_json body;
  body["model"] = settings.model;
  body["stream"] = false;
  body["messages"] = nlohmann::ordered_json::array({
      nlohmann::ordered_json{{"role", "system"}, {"content", systemPrompt}},
      nlohmann::ordered_json{{"role", "user"}, {"content", userMessage}},
  });
  body["options"] = nlohmann::ordered_json{{"temperature", settings.temperature}};
  try {
    // Invalid UTF-8 in a transcript is replaced rather than refused.
    return body.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  } catch (const nlohmann::json::exception& e) {
    return std::unexpected(RefineError::decodingFailed(e.what()));
  }
}

std::expected<std::string, RefineError> OllamaChatClient::refine(const std::string& transcript,
                                                                 const std::optional<std::string>& appName,
                                                                 const std::optional<std::string>& bundleID,
                                                                 const RefineSettings& settings,
                                                                 std::stop_token stop) const {
  auto url = requestURL(settings.endpoint, "/api/chat");
  if (!url) return std::unexpected(url.error());
  const std::string systemPrompt = settings.resolvedSystemPrompt(appName, bundleID);
  auto body = chatRequestBody(settings, systemPrompt, RefineText::userMessage(transcript));
  if (!body) return std::unexpected(body.error());

  HttpRequest request = endpointRequest(*url);
  request.method = "POST";
  request.headers = {{"Content-Type", "application/json"}};
  request.body = std::move(*body);
  request.idleTimeout = requestTimeout(settings.timeoutSeconds);

  const Logger& log = MurlaLog::refine();
  log.info("Refine request to %{public}s model=%{public}s appName=%{public}s", HttpUrl::forLog(*url), settings.model,
           appName.value_or("unknown"));
  log.debug("Refine input: %{private}s", transcript);

  auto response = http_.fetch(request, std::move(stop));
  if (!response) {
    if (response.error().kind == HttpError::Kind::timedOut) return std::unexpected(RefineError::timedOut());
    return std::unexpected(RefineError::network(response.error().message));
  }
  if (!isSuccess(response->status)) return std::unexpected(RefineError::badStatus(response->status));

  std::string content;
  try {
    content = chatReplyContent(nlohmann::json::parse(response->body));
  } catch (const std::exception& e) {
    return std::unexpected(RefineError::decodingFailed(e.what()));
  }
  std::string cleaned = RefineText::cleanRefineOutput(content);
  if (cleaned.empty()) return std::unexpected(RefineError::emptyResponse());
  log.debug("Refine output: %{private}s", cleaned);
  return cleaned;
}

std::expected<std::vector<std::string>, RefineError> OllamaChatClient::listModels(std::string_view endpoint,
                                                                                  std::stop_token stop) const {
  auto url = requestURL(endpoint, "/api/tags");
  if (!url) return std::unexpected(url.error());
  HttpRequest request = endpointRequest(*url);
  request.idleTimeout = config_.listingTimeout;
  request.totalTimeout = config_.listingTimeout;
  auto response = http_.fetch(request, std::move(stop));
  if (!response) return std::unexpected(RefineError::network(response.error().message));
  if (!isSuccess(response->status)) return std::unexpected(RefineError::badStatus(response->status));
  try {
    return tagNames(nlohmann::json::parse(response->body));
  } catch (const std::exception& e) {
    return std::unexpected(RefineError::decodingFailed(e.what()));
  }
}
