#include "Murla/Platform/Http/HttpClient.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "Murla/Platform/Http/CurlLibrary.h"
#include "Murla/Platform/Http/HttpUrl.h"
#include "TestSupport/LoopbackHttpServer.h"
#include "TestSupport/LoopbackPort.h"

namespace {

// A server on 127.0.0.1 whose "/hang" handler blocks until the test releases it (no fixed sleeps).
class TestServer {
 public:
  TestServer() {
    auto& server = http_.routes();
    server.Get("/hello", [](const httplib::Request&, httplib::Response& res) { res.set_content("hello", "text/plain"); });
    server.Post("/echo", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content(req.get_header_value("Content-Type") + "|" + req.body, "text/plain");
    });
    server.Get("/status/(\\d+)", [](const httplib::Request& req, httplib::Response& res) {
      res.status = std::stoi(req.matches[1]);
      res.set_content("body of error", "text/plain");
    });
    server.Get("/hang", [this](const httplib::Request&, httplib::Response& res) {
      gate_.pass();
      res.set_content("late", "text/plain");
    });
    server.Get("/to-ftp", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("ftp://127.0.0.1/x"); });
    server.Get("/loop", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/loop"); });
    server.Get("/to-hello", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/hello"); });
    gate_.hold();
    http_.start();
  }
  ~TestServer() {
    release();
    http_.stop();
  }
  void release() { gate_.release(); }
  void waitUntilHeld() { gate_.waitUntilHeld(); }
  std::string url(const std::string& path) const { return http_.base() + path; }

 private:
  ReplyGate gate_;
  LoopbackHttpServer http_;
};

HttpRequest get(std::string url) {
  HttpRequest r;
  r.url = std::move(url);
  r.idleTimeout = std::chrono::seconds(5);
  return r;
}

TEST(HttpClient, FetchesBodiesAndStatusesAndPostsJson) {
  TestServer server;
  HttpClient http;

  auto hello = http.fetch(get(server.url("/hello")));
  ASSERT_TRUE(hello) << hello.error().message;
  EXPECT_EQ(hello->status, 200);
  EXPECT_EQ(hello->body, "hello");

  auto error = http.fetch(get(server.url("/status/500")));
  ASSERT_TRUE(error) << "a status is a response, not a transport failure";
  EXPECT_EQ(error->status, 500);

  HttpRequest post = get(server.url("/echo"));
  post.method = "POST";
  post.headers = {{"Content-Type", "application/json"}};
  post.body = R"({"a":1})";
  auto echoed = http.fetch(post);
  ASSERT_TRUE(echoed);
  EXPECT_EQ(echoed->body, R"(application/json|{"a":1})");
}

TEST(HttpClient, IdleTimeoutIsReportedAsTimedOut) {
  TestServer server;
  HttpRequest r = get(server.url("/hang"));
  r.idleTimeout = std::chrono::milliseconds(150);
  const auto started = std::chrono::steady_clock::now();
  auto result = HttpClient().fetch(r);
  const auto waited = std::chrono::steady_clock::now() - started;
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, HttpError::Kind::timedOut);
  EXPECT_GE(waited, std::chrono::milliseconds(150));
  EXPECT_LT(waited, std::chrono::seconds(3));
}

TEST(HttpClient, StopTokenCancelsAPendingRequestPromptly) {
  TestServer server;
  std::stop_source stop;
  std::optional<std::expected<HttpResponse, HttpError>> result;
  std::thread caller([&] { result = HttpClient().fetch(get(server.url("/hang")), stop.get_token()); });
  server.waitUntilHeld();
  stop.request_stop();
  caller.join();
  ASSERT_TRUE(result.has_value());
  ASSERT_FALSE(*result);
  EXPECT_EQ(result->error().kind, HttpError::Kind::cancelled);

  std::stop_source already;
  already.request_stop();
  auto before = HttpClient().fetch(get(server.url("/hello")), already.get_token());
  ASSERT_FALSE(before);
  EXPECT_EQ(before.error().kind, HttpError::Kind::cancelled);
}

TEST(HttpClient, RefusedAndBadTargets) {
  TestServer server;
  struct Case {
    const char* name;
    std::string url;
    int maxRedirects;
    HttpError::Kind kind;
  };
  const int closedPort = portWithNoListener();
  const std::vector<Case> cases = {
      {"redirect to ftp", server.url("/to-ftp"), 10, HttpError::Kind::redirectRefused},
      {"redirect loop", server.url("/loop"), 3, HttpError::Kind::tooManyRedirects},
      {"nothing listening", "http://127.0.0.1:" + std::to_string(closedPort) + "/", 10, HttpError::Kind::connectionFailed},
      {"not a URL", "not a url", 10, HttpError::Kind::invalidUrl},
      {"other scheme", "file:///etc/passwd", 10, HttpError::Kind::invalidUrl},
  };
  for (const auto& c : cases) {
    HttpRequest r = get(c.url);
    r.maxRedirects = c.maxRedirects;
    auto result = HttpClient().fetch(r);
    ASSERT_FALSE(result) << c.name;
    EXPECT_EQ(result.error().kind, c.kind) << c.name << ": " << result.error().message;
    EXPECT_FALSE(result.error().message.empty()) << c.name;
  }

  auto followed = HttpClient().fetch(get(server.url("/to-hello")));
  ASSERT_TRUE(followed);
  EXPECT_EQ(followed->body, "hello");
}

// Without libcurl nothing is sent and no URL parses: the request fails naming the library, and the URL
// helpers say why, instead of taking a good URL for a bad one.
TEST(HttpClient, AMissingLibraryIsNamed) {
  TestServer server;
  const auto missing = CurlLibrary::library().replaceWith("libmurla-no-such-curl.so.4");
  auto result = HttpClient().fetch(get(server.url("/hello")));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, HttpError::Kind::transport);
  EXPECT_EQ(result.error().message,
            "HTTP is not available: the library libmurla-no-such-curl.so.4 could not be opened (cannot open shared "
            "object file: No such file or directory)");
  const auto why = HttpUrl::unavailable();
  ASSERT_TRUE(why);
  EXPECT_EQ(why->library, "libmurla-no-such-curl.so.4");
}

// A POST whose answer is a redirect ("/to?where=<Location>"), and servers that count what reaches them: a
// request kept to its origin follows the redirect on its own scheme, host and port only.
TEST(HttpClient, ARequestKeptToItsOriginNeverLeavesIt) {
  struct Counting {
    LoopbackHttpServer http;
    std::atomic<int> received{0};
    explicit Counting(const std::string& host) {
      http.routes().Post("/echo", [this](const httplib::Request& req, httplib::Response& res) {
        ++received;
        res.set_content(req.body, "text/plain");
      });
      http.routes().Post("/to", [](const httplib::Request& req, httplib::Response& res) {
        res.status = 307;
        res.set_header("Location", req.get_param_value("where"));
      });
      http.start(host);
    }
  };
  Counting origin("127.0.0.1"), otherHost("127.0.0.2"), otherPort("127.0.0.1");
  const std::string originPort = std::to_string(origin.http.port());
  struct Case {
    const char* name;
    std::string location;
    bool keepToOrigin;
    Counting* reached;            // where the body must arrive; null when the redirect is refused
    std::string namedInError;     // the refused target's origin
  };
  const std::vector<Case> cases = {
      {"same server, relative", "/echo", true, &origin, ""},
      {"same server, absolute", origin.http.base() + "/echo", true, &origin, ""},
      {"another host", otherHost.http.base() + "/echo", true, nullptr, otherHost.http.base()},
      {"another port", otherPort.http.base() + "/echo", true, nullptr, otherPort.http.base()},
      {"another scheme", "https://127.0.0.1:" + originPort + "/echo", true, nullptr, "https://127.0.0.1:" + originPort},
      {"another host, request not kept", otherHost.http.base() + "/echo", false, &otherHost, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int before[] = {origin.received, otherHost.received, otherPort.received};
    HttpRequest r = get(origin.http.base() + "/to?where=" + httplib::detail::encode_query_param(c.location));
    r.method = "POST";
    r.body = "the user's words";
    r.keepToOrigin = c.keepToOrigin;
    auto result = HttpClient().fetch(r);
    const int after[] = {origin.received, otherHost.received, otherPort.received};
    const Counting* servers[] = {&origin, &otherHost, &otherPort};
    for (int i = 0; i < 3; ++i) EXPECT_EQ(after[i] - before[i], servers[i] == c.reached ? 1 : 0) << "server " << i;
    if (c.reached) {
      ASSERT_TRUE(result) << result.error().message;
      EXPECT_EQ(result->body, "the user's words");
    } else {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error().kind, HttpError::Kind::redirectRefused);
      EXPECT_NE(result.error().message.find(c.namedInError), std::string::npos) << result.error().message;
    }
  }
}

TEST(HttpClient, StreamDeliversStatusFirstAndCanStopThere) {
  TestServer server;
  HttpClient http;
  std::vector<std::string> events;
  HttpClient::StreamHandlers handlers;
  handlers.onStatus = [&](const HttpResponseHead& head) {
    events.push_back("status " + std::to_string(head.status));
    EXPECT_EQ(head.header("content-type"), "text/plain");
    return head.status == 200;
  };
  handlers.onData = [&](std::string_view chunk) {
    events.push_back("data " + std::string(chunk));
    return true;
  };
  auto ok = http.stream(get(server.url("/hello")), handlers);
  ASSERT_TRUE(ok);
  EXPECT_EQ(events, (std::vector<std::string>{"status 200", "data hello"}));

  events.clear();
  auto declined = http.stream(get(server.url("/status/404")), handlers);
  ASSERT_TRUE(declined);
  EXPECT_EQ(*declined, 404);
  EXPECT_EQ(events, (std::vector<std::string>{"status 404"})) << "no body after a declined status";

  handlers.onData = [](std::string_view) { return false; };
  auto aborted = http.stream(get(server.url("/hello")), handlers);
  ASSERT_FALSE(aborted);
  EXPECT_EQ(aborted.error().kind, HttpError::Kind::aborted);
}

TEST(HttpUrl, LogFormDropsCredentialsQueryAndFragment) {
  EXPECT_FALSE(HttpUrl::unavailable());
  struct Case {
    const char* url;
    const char* logged;
  };
  for (const Case& c : std::vector<Case>{
           {"http://user:secret@host:11434/ollama/api/chat?token=abc#frag", "http://host:11434/ollama/api/chat"},
           {"https://huggingface.co/owner/name/resolve/main/a%20b.json", "https://huggingface.co/owner/name/resolve/main/a%20b.json"},
           {"no url", "<invalid URL>"},
       }) {
    EXPECT_EQ(HttpUrl::forLog(c.url), c.logged) << c.url;
  }
}

TEST(HttpUrl, OriginsAndResolvedReferences) {
  EXPECT_EQ(HttpUrl::origin("HTTP://Example.COM/a?b#c"), "http://example.com:80");
  EXPECT_EQ(HttpUrl::origin("https://user:pw@example.com:8443/"), "https://example.com:8443");
  EXPECT_EQ(HttpUrl::origin("http://[::1]:11434/api"), "http://[::1]:11434");
  EXPECT_EQ(HttpUrl::origin("not a url"), std::nullopt);
  EXPECT_EQ(HttpUrl::resolved("http://h:1/a/b?q", "c"), "http://h:1/a/c");
  EXPECT_EQ(HttpUrl::resolved("http://h:1/a/b", "/x"), "http://h:1/x");
  EXPECT_EQ(HttpUrl::resolved("http://h:1/a/b", "//other/x"), "http://other/x");
  EXPECT_EQ(HttpUrl::resolved("http://h:1/a", "ftp://f/x"), "ftp://f/x");
}

TEST(HttpUrl, LoopbackIsTheHostNotAPrefixOfIt) {
  struct Case {
    const char* url;
    bool loopback;
  };
  for (const Case& c : std::vector<Case>{
           {"http://127.0.0.1:11434", true},
           {"http://127.8.9.10/ollama", true},
           {"http://LOCALHOST:11434", true},
           {"http://[::1]:11434", true},
           {"http://[::ffff:127.0.0.1]:11434", true},
           {"http://127.0.0.1.example:11434", false},
           {"http://localhost.example.com", false},
           {"http://128.0.0.1", false},
           {"http://192.168.1.20:11434", false},
           {"http://[::2]:11434", false},
           {"not a url", false},
       }) {
    EXPECT_EQ(HttpUrl::isLoopback(c.url), c.loopback) << c.url;
  }
}

TEST(HttpUrl, PathSegmentsAreEncodedPieceByPiece) {
  EXPECT_EQ(HttpUrl::encodePathSegment("model 1.json"), "model%201.json");
  EXPECT_EQ(HttpUrl::encodePathSegment("m\xC3\xBC/x?y#z"), "m%C3%BC%2Fx%3Fy%23z");
  EXPECT_EQ(HttpUrl::encodePathSegment("a-b_c.d~e"), "a-b_c.d~e");
}

}  // namespace
