#pragma once
// A small blocking HTTP client over libcurl, for the local services and model hubs Murla talks to.
//
// Contract:
// - Every call blocks the calling thread until the response is complete, fails, or is cancelled; calls
//   may be made from any thread and any number may run at once (each uses its own curl handles).
// - Cancellation: pass a std::stop_token; a stop request ends the transfer within a few milliseconds
//   and the call fails with HttpError::Kind::cancelled.
// - Time-outs: `idleTimeout` bounds the wait without receiving any byte (connection set-up included),
//   so for a server that answers only once its reply is ready it bounds the whole wait; `totalTimeout`
//   (when non-zero) bounds the whole request. Either expiry is HttpError::Kind::timedOut.
// - Only http and https are spoken. Redirects are followed only to http or https, at most
//   `maxRedirects` times; a redirect elsewhere fails as redirectRefused, too many as tooManyRedirects.
//   A request with `keepToOrigin` (one that carries the user's text) follows a redirect only on the
//   scheme, host and port it was sent to: one pointing anywhere else is not followed, nothing more is
//   sent, and the call fails as redirectRefused with a message naming where it pointed.
// - Proxies follow the usual environment variables (http_proxy, https_proxy, no_proxy), as curl does;
//   requests to loopback addresses never go through a proxy.
// - The client itself logs nothing. Callers that log a request URL log HttpUrl::forLog(url), which
//   drops user information, query and fragment.
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;  // name, value
  std::string body;                                          // sent when not empty
  std::chrono::milliseconds idleTimeout{60'000};
  std::chrono::milliseconds totalTimeout{0};  // zero: no bound on the whole request
  int maxRedirects = 10;
  bool keepToOrigin = false;  // never follow a redirect to another scheme, host or port
};

// Status and header fields of the final response (after redirects). Names are lower-cased.
struct HttpResponseHead {
  long status = 0;
  std::vector<std::pair<std::string, std::string>> headers;

  // The first field of that name (given in lower case), trimmed; nothing when absent.
  std::optional<std::string> header(std::string_view lowerCaseName) const;
};

struct HttpResponse {
  long status = 0;  // the final response's status, after redirects
  std::string body;
};

struct HttpError {
  enum class Kind {
    invalidUrl,        // the URL text does not parse, or names a scheme other than http/https
    timedOut,          // idle or total time-out expired
    cancelled,         // the stop token was triggered
    redirectRefused,   // a redirect to a scheme other than http/https, or off the origin with keepToOrigin
    tooManyRedirects,  // more than maxRedirects redirects
    connectionFailed,  // name resolution or connection set-up failed
    transport,         // any other transfer failure (reset, truncated body, TLS ...)
    aborted,           // a stream handler asked to stop
  };
  Kind kind = Kind::transport;
  std::string message;  // human-readable description, e.g. "Couldn't connect to server (...)"
};

class HttpClient {
 public:
  // Handlers of a streamed request; both run on the calling thread, in order.
  struct StreamHandlers {
    // The final status and header fields, once, before the first body byte (also for an empty body).
    // Returning false ends the call at once with that status and no more body read (the result is then
    // the status, not an error).
    std::function<bool(const HttpResponseHead& head)> onStatus;
    // One chunk of the body. Returning false aborts the transfer: the call fails with Kind::aborted.
    std::function<bool(std::string_view chunk)> onData;
  };

  // The whole body in memory; for small replies (JSON APIs).
  std::expected<HttpResponse, HttpError> fetch(const HttpRequest& request, std::stop_token stop = {}) const;

  // The body as a stream of chunks, never held whole; for downloads. Answers the final status.
  std::expected<long, HttpError> stream(const HttpRequest& request, const StreamHandlers& handlers,
                                        std::stop_token stop = {}) const;
};
