/*
 * Downloads the update feed and turns it into an UpdateItem, or into an error with a message for
 * the user. fetchUpdateFeed collects the body chunk by chunk under a size limit, sorts out the
 * ways a request can fail, and passes a complete 2xx body to decodeUpdateFeed. Decoding touches no
 * network, so it can be used on its own with any text.
 */
#include "Murla/Platform/Updater/UpdateFeed.h"

#include "Murla/Platform/Http/HttpClient.h"
#include "Murla/Platform/Http/HttpUrl.h"
#include "MurlaCore/Storage/JSONCoding.h"

namespace {

std::unexpected<UpdateFeedError> invalid(std::string message) {
  return std::unexpected(UpdateFeedError{UpdateFeedError::Kind::invalid, "The update feed is not valid: " + message});
}

}  // namespace

std::expected<UpdateItem, UpdateFeedError> decodeUpdateFeed(std::string_view body) {
  auto json = JSONCoding::parse(body);
  if (!json) return invalid(json.error().message);
  if (!json->is_object()) return invalid("it is not a JSON object.");
  auto version = JSONCoding::requiredValue<std::string>(*json, "version");
  if (!version) return invalid(version.error().message + ".");
  // Only checked here; the item keeps the original text. Updater::finishCheck parses it again and
  // relies on that succeeding.
  if (!SoftwareVersion::parse(*version)) return invalid("\"" + *version + "\" is not a version number.");
  auto url = JSONCoding::requiredValue<std::string>(*json, "url");
  if (!url) return invalid(url.error().message + ".");
  if (!HttpUrl::isHttp(*url)) return invalid("the release's address is not a web address.");
  // Two levels: an error means the value could not be read as text, while an empty optional means
  // there are no notes and becomes "".
  auto notes = JSONCoding::optionalValue<std::string>(*json, "notes");
  if (!notes) return invalid(notes.error().message + ".");
  return UpdateItem{*version, *url, notes->value_or("")};
}

std::expected<UpdateItem, UpdateFeedError> fetchUpdateFeed(const std::string& feedUrl,
                                                           std::chrono::milliseconds timeout,
                                                           std::stop_token stop) {
  HttpRequest request;
  request.url = feedUrl;
  request.headers = {{"Accept", "application/json"}};
  request.idleTimeout = timeout;
  request.totalTimeout = timeout;
  std::string body;
  bool tooLarge = false;
  HttpClient::StreamHandlers handlers;
  handlers.onStatus = [](const HttpResponseHead& head) { return head.status >= 200 && head.status < 300; };
  handlers.onData = [&](std::string_view chunk) {
    // Tested before appending, so the body never grows past the limit. A body of exactly 1048576
    // bytes still passes.
    if (body.size() + chunk.size() > maxUpdateFeedBytes) {
      tooLarge = true;
      return false;
    }
    body.append(chunk);
    return true;
  };
  const auto status = HttpClient().stream(request, handlers, stop);
  // Looked at before the status, because the handler itself ended this transfer; otherwise the
  // outcome could be reported as some other failure.
  if (tooLarge)
    return std::unexpected(UpdateFeedError{UpdateFeedError::Kind::tooLarge, "The update feed is larger than 1 MiB."});
  if (!status) {
    // Kept apart from unreachable, so that a requested stop does not read as a server problem.
    if (status.error().kind == HttpError::Kind::cancelled)
      return std::unexpected(UpdateFeedError{UpdateFeedError::Kind::cancelled, "The update check was cancelled."});
    return std::unexpected(UpdateFeedError{UpdateFeedError::Kind::unreachable,
                                           "The update server could not be reached: " + status.error().message});
  }
  if (*status < 200 || *status >= 300)
    return std::unexpected(UpdateFeedError{UpdateFeedError::Kind::badStatus,
                                           "The update server answered with status " + std::to_string(*status) + "."});
  return decodeUpdateFeed(body);
}
