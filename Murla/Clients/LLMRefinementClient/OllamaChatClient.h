#pragma once
// The Ollama branch of the refinement service: one non-streamed chat request per transcript on
// "<endpoint>/api/chat", and the server's model listing on "<endpoint>/api/tags".
//
// Blocking calls, any thread, any number at once; the client holds only its configuration. A stop request
// on the token ends a pending request, which then fails as `network`. Request URLs are logged without
// user information, query or fragment; the transcript and the reply only at debug level, as private data.
#include <chrono>
#include <expected>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "Murla/Clients/LLMRefinementClient/RefineError.h"
#include "Murla/Platform/Http/HttpClient.h"
#include "MurlaCore/Settings/RefineSettings.h"

class OllamaChatClient {
 public:
  struct Config {
    // The listing gives up quickly so that the settings window's connection test answers fast.
    std::chrono::milliseconds listingTimeout{4'000};
  };

  OllamaChatClient() = default;
  explicit OllamaChatClient(Config config) : config_(config) {}

  // The endpoint with its path replaced: the endpoint's path with every "/" trimmed from both ends, then
  // "/" + that + apiPath, or apiPath alone when nothing remains. Scheme, user information, host, port,
  // query and fragment stay. invalidEndpoint (with the endpoint as given) when the text is not an absolute
  // http or https URL, or no URL can be formed; network, naming the library, when URLs cannot be parsed
  // at all because the HTTP library cannot be opened.
  static std::expected<std::string, RefineError> requestURL(std::string_view endpoint, std::string_view apiPath);

  // The JSON body of the chat request: model, stream false, the system and user turns, and options with
  // only the temperature. decodingFailed when the temperature is not a finite number (JSON has none).
  static std::expected<std::string, RefineError> chatRequestBody(const RefineSettings& settings,
                                                                 std::string_view systemPrompt,
                                                                 std::string_view userMessage);

  // The refined text, never empty. The settings' timeoutSeconds bounds the wait for the reply (a server
  // sends nothing until it is complete) and its expiry is timedOut; other transport failures are network.
  // A redirect is followed only on the endpoint's scheme, host and port: one to another server is a
  // network failure naming that server, and the transcript is never sent there.
  std::expected<std::string, RefineError> refine(const std::string& transcript, const std::optional<std::string>& appName,
                                                 const std::optional<std::string>& bundleID,
                                                 const RefineSettings& settings, std::stop_token stop = {}) const;

  // The model names the server lists, in its order. Any transport failure, a time-out included, is network;
  // a redirect to another server is one too, naming that server, and is not followed.
  std::expected<std::vector<std::string>, RefineError> listModels(std::string_view endpoint,
                                                                  std::stop_token stop = {}) const;

 private:
  Config config_;
  HttpClient http_;
};
