#include "Murla/Platform/Http/HttpClient.h"


#include <algorithm>
#include <cctype>
#include <memory>
#include <optional>

#include "Murla/Platform/Http/CurlLibrary.h"
#include "Murla/Platform/Http/HttpUrl.h"
#include "MurlaCore/Text/Trim.h"

namespace {

using Clock = std::chrono::steady_clock;

// Used only where a handle exists, which perform() made after finding the library.
const CurlLibrary& curl() { return *CurlLibrary::get(); }

struct EasyDeleter {
  void operator()(CURL* c) const { curl().easy_cleanup(c); }
};
struct MultiDeleter {
  void operator()(CURLM* m) const { curl().multi_cleanup(m); }
};
struct ListDeleter {
  void operator()(curl_slist* l) const { curl().slist_free_all(l); }
};
struct UrlDeleter {
  void operator()(CURLU* u) const { curl().url_cleanup(u); }
};

// State shared with curl's callbacks for one transfer.
struct Transfer {
  const HttpClient::StreamHandlers* handlers = nullptr;
  CURL* easy = nullptr;
  Clock::time_point lastActivity;
  bool statusDelivered = false;
  bool stoppedAtStatus = false;  // onStatus answered false
  bool abortedByHandler = false;  // onData answered false
  bool cancelled = false;         // the stop token was seen while receiving
  std::stop_token stop;
  HttpResponseHead head;
  long hopStatus = 0;                       // the status line of the response whose fields arrive now
  std::optional<std::string> keptOrigin;    // set for a request kept to its origin
  std::optional<std::string> refusedTarget; // the origin of a redirect that was not followed
  curl_off_t bytesSeen = -1;  // upload plus download, as last seen by the progress callback

  // Delivers the final status once; false when the handler declined the body.
  bool deliverStatus() {
    if (statusDelivered) return !stoppedAtStatus;
    statusDelivered = true;
    curl().easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &head.status);
    if (handlers->onStatus && !handlers->onStatus(head)) stoppedAtStatus = true;
    return !stoppedAtStatus;
  }
};

size_t onBody(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t n = size * count;
  t->lastActivity = Clock::now();
  if (t->stop.stop_requested()) {
    t->cancelled = true;
    return CURL_WRITEFUNC_ERROR;
  }
  if (!t->deliverStatus()) return CURL_WRITEFUNC_ERROR;
  if (n > 0 && t->handlers->onData && !t->handlers->onData(std::string_view(data, n))) {
    t->abortedByHandler = true;
    return CURL_WRITEFUNC_ERROR;
  }
  return n;
}

long statusOfLine(std::string_view line) {
  const size_t space = line.find(' ');
  if (space == std::string_view::npos) return 0;
  long status = 0;
  for (size_t i = space + 1; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i) status = status * 10 + (line[i] - '0');
  return status;
}

// At the end of a redirect's header fields, before curl follows it: whether its target keeps to the origin
// the request was sent to. A target that cannot be read is not followed either.
bool mayFollow(Transfer& t) {
  if (!t.keptOrigin || t.hopStatus < 300 || t.hopStatus > 399) return true;
  const auto location = t.head.header("location");
  if (!location || location->empty()) return true;
  char* current = nullptr;
  curl().easy_getinfo(t.easy, CURLINFO_EFFECTIVE_URL, &current);
  const auto target = HttpUrl::resolved(current ? current : "", *location);
  const auto origin = target ? HttpUrl::origin(*target) : std::nullopt;
  if (origin && origin == t.keptOrigin) return true;
  t.refusedTarget = origin.value_or(target ? HttpUrl::forLog(*target) : "<invalid URL>");
  return false;
}

// Collects the header fields; a new status line (a redirect's next response) starts over.
size_t onHeader(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t n = size * count;
  t->lastActivity = Clock::now();
  const std::string_view line(data, n);
  if (line.starts_with("HTTP/")) {
    t->head.headers.clear();
    t->hopStatus = statusOfLine(line);
  } else if (line == "\r\n" || line == "\n") {
    if (!mayFollow(*t)) return 0;  // ends the transfer before curl sends anything to the target
  } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
    std::string name = trimmedAscii(line.substr(0, colon));
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    t->head.headers.emplace_back(std::move(name), trimmedAscii(line.substr(colon + 1)));
  }
  return n;
}

// Data that trickles in slowly still counts as activity (curl calls this during transfers).
int onProgress(void* user, curl_off_t, curl_off_t now, curl_off_t, curl_off_t sent) {
  auto* t = static_cast<Transfer*>(user);
  const curl_off_t seen = now + sent;
  if (seen != t->bytesSeen) {
    t->bytesSeen = seen;
    t->lastActivity = Clock::now();
  }
  return 0;
}

HttpError errorFor(CURLcode code, const char* detail) {
  HttpError e;
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT: e.kind = HttpError::Kind::timedOut; break;
    case CURLE_TOO_MANY_REDIRECTS: e.kind = HttpError::Kind::tooManyRedirects; break;
    case CURLE_UNSUPPORTED_PROTOCOL: e.kind = HttpError::Kind::redirectRefused; break;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT: e.kind = HttpError::Kind::connectionFailed; break;
    case CURLE_URL_MALFORMAT: e.kind = HttpError::Kind::invalidUrl; break;
    default: e.kind = HttpError::Kind::transport; break;
  }
  e.message = curl().easy_strerror(code);
  if (detail && *detail) e.message += std::string(" (") + detail + ")";
  return e;
}

HttpError makeError(HttpError::Kind kind, std::string message) { return HttpError{kind, std::move(message)}; }

// Bodies that are streamed (downloads) are received in large pieces: fewer reads and handler calls per byte.
constexpr long streamReceiveBytes = 256 * 1024;

std::expected<long, HttpError> perform(const HttpRequest& request, const HttpClient::StreamHandlers& handlers,
                                       std::stop_token stop, bool streamed) {
  if (const auto& opened = CurlLibrary::library().get(); !opened) {
    return std::unexpected(makeError(HttpError::Kind::transport, "HTTP is not available: " + opened.error().message()));
  }
  {
    std::unique_ptr<CURLU, UrlDeleter> u(curl().url());
    char* scheme = nullptr;
    const bool parsed = u && curl().url_set(u.get(), CURLUPART_URL, request.url.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK &&
                        curl().url_get(u.get(), CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK;
    const std::string s = scheme ? scheme : "";
    curl().free(scheme);
    if (!parsed) return std::unexpected(makeError(HttpError::Kind::invalidUrl, "Invalid URL"));
    if (s != "http" && s != "https") {
      return std::unexpected(makeError(HttpError::Kind::invalidUrl, "Unsupported URL scheme: " + s));
    }
  }
  if (stop.stop_requested()) return std::unexpected(makeError(HttpError::Kind::cancelled, "cancelled"));

  std::unique_ptr<CURL, EasyDeleter> easy(curl().easy_init());
  std::unique_ptr<CURLM, MultiDeleter> multi(curl().multi_init());
  if (!easy || !multi) return std::unexpected(makeError(HttpError::Kind::transport, "Out of memory"));
  CURL* e = easy.get();

  Transfer transfer;
  transfer.handlers = &handlers;
  transfer.easy = e;
  transfer.lastActivity = Clock::now();
  transfer.stop = stop;
  if (request.keepToOrigin) {
    transfer.keptOrigin = HttpUrl::origin(request.url);
    if (!transfer.keptOrigin) return std::unexpected(makeError(HttpError::Kind::invalidUrl, "Invalid URL"));
  }
  char errorText[CURL_ERROR_SIZE] = {};

  std::unique_ptr<curl_slist, ListDeleter> headers;
  for (const auto& [name, value] : request.headers) {
    curl_slist* grown = curl().slist_append(headers.get(), (name + ": " + value).c_str());
    if (!grown) return std::unexpected(makeError(HttpError::Kind::transport, "Out of memory"));
    headers.release();
    headers.reset(grown);
  }

  curl().easy_setopt(e, CURLOPT_URL, request.url.c_str());
  curl().easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  curl().easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl().easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
  curl().easy_setopt(e, CURLOPT_MAXREDIRS, static_cast<long>(std::max(0, request.maxRedirects)));
  curl().easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl().easy_setopt(e, CURLOPT_ERRORBUFFER, errorText);
  curl().easy_setopt(e, CURLOPT_WRITEFUNCTION, onBody);
  curl().easy_setopt(e, CURLOPT_WRITEDATA, &transfer);
  curl().easy_setopt(e, CURLOPT_HEADERFUNCTION, onHeader);
  curl().easy_setopt(e, CURLOPT_HEADERDATA, &transfer);
  curl().easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
  curl().easy_setopt(e, CURLOPT_XFERINFOFUNCTION, onProgress);
  curl().easy_setopt(e, CURLOPT_XFERINFODATA, &transfer);
  curl().easy_setopt(e, CURLOPT_USERAGENT, "Murla/0.1");
  curl().easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "");
  if (headers) curl().easy_setopt(e, CURLOPT_HTTPHEADER, headers.get());
  if (streamed) curl().easy_setopt(e, CURLOPT_BUFFERSIZE, streamReceiveBytes);
  if (request.totalTimeout.count() > 0) {
    curl().easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(request.totalTimeout.count()));
  }
  if (HttpUrl::isLoopback(request.url)) curl().easy_setopt(e, CURLOPT_PROXY, "");
  if (request.method == "GET") {
    curl().easy_setopt(e, CURLOPT_HTTPGET, 1L);
  } else if (request.method == "POST") {
    curl().easy_setopt(e, CURLOPT_POST, 1L);
    curl().easy_setopt(e, CURLOPT_POSTFIELDS, request.body.data());
    curl().easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
  } else {
    curl().easy_setopt(e, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    if (!request.body.empty()) {
      curl().easy_setopt(e, CURLOPT_POSTFIELDS, request.body.data());
      curl().easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    }
  }

  curl().multi_add_handle(multi.get(), e);
  std::optional<HttpError> failure;
  {
    // Wakes the poll below at once when a stop is requested from another thread.
    CURLM* m = multi.get();
    std::stop_callback wake(stop, [m] { curl().multi_wakeup(m); });
    const auto idle = request.idleTimeout;
    int running = 1;
    while (running) {
      if (curl().multi_perform(m, &running) != CURLM_OK) {
        failure = makeError(HttpError::Kind::transport, "Transfer failed");
        break;
      }
      if (!running) break;
      if (stop.stop_requested()) {
        failure = makeError(HttpError::Kind::cancelled, "cancelled");
        break;
      }
      const auto waited = Clock::now() - transfer.lastActivity;
      if (idle.count() > 0 && waited >= idle) {
        failure = makeError(HttpError::Kind::timedOut, "The request timed out");
        break;
      }
      auto pollFor = std::chrono::milliseconds(200);
      if (idle.count() > 0) {
        pollFor = std::min(pollFor, std::chrono::duration_cast<std::chrono::milliseconds>(idle - waited) +
                                        std::chrono::milliseconds(1));
      }
      curl().multi_poll(m, nullptr, 0, static_cast<int>(pollFor.count()), nullptr);
    }
  }

  CURLcode code = CURLE_OK;
  if (!failure) {
    int left = 0;
    while (CURLMsg* msg = curl().multi_info_read(multi.get(), &left)) {
      if (msg->msg == CURLMSG_DONE) code = msg->data.result;
    }
  }
  curl().multi_remove_handle(multi.get(), e);

  if (failure) return std::unexpected(*failure);
  if (transfer.refusedTarget) {
    return std::unexpected(makeError(HttpError::Kind::redirectRefused,
                                     "The server redirected the request to another server (" + *transfer.refusedTarget +
                                         "); the redirect was not followed"));
  }
  if (transfer.cancelled) return std::unexpected(makeError(HttpError::Kind::cancelled, "cancelled"));
  if (transfer.stoppedAtStatus) return transfer.head.status;
  if (transfer.abortedByHandler) return std::unexpected(makeError(HttpError::Kind::aborted, "Stopped by the receiver"));
  if (code != CURLE_OK) return std::unexpected(errorFor(code, errorText));
  transfer.deliverStatus();
  return transfer.head.status;
}

}  // namespace

std::optional<std::string> HttpResponseHead::header(std::string_view lowerCaseName) const {
  for (const auto& [name, value] : headers) {
    if (name == lowerCaseName) return value;
  }
  return std::nullopt;
}

std::expected<HttpResponse, HttpError> HttpClient::fetch(const HttpRequest& request, std::stop_token stop) const {
  HttpResponse response;
  StreamHandlers handlers;
  handlers.onData = [&response](std::string_view chunk) {
    response.body.append(chunk);
    return true;
  };
  auto status = perform(request, handlers, std::move(stop), false);
  if (!status) return std::unexpected(status.error());
  response.status = *status;
  return response;
}

std::expected<long, HttpError> HttpClient::stream(const HttpRequest& request, const StreamHandlers& handlers,
                                                  std::stop_token stop) const {
  return perform(request, handlers, std::move(stop), true);
}
