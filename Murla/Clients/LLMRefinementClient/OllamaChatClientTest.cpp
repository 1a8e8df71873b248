#include "Murla/Clients/LLMRefinementClient/OllamaChatClient.h"

#include <gtest/gtest.h>

#include <cmath>
#include <future>
#include <nlohmann/json.hpp>

#include "Murla/Platform/Http/CurlLibrary.h"
#include "MurlaCore/Logging/MurlaLog.h"
#include "TestSupport/FakeOllamaServer.h"
#include "TestSupport/LoopbackPort.h"

namespace {

RefineSettings ollamaSettings(const std::string& endpoint) {
  RefineSettings settings;
  settings.runtimeMode = RefineRuntimeMode::ollama;
  settings.endpoint = endpoint;
  settings.model = "llama3:8b";
  settings.systemPrompt = "Fix text for {appName} ({bundleID})";
  settings.temperature = 0.25;
  settings.timeoutSeconds = 10;
  return settings;
}

TEST(OllamaChatClient, RequestURLReplacesOnlyThePath) {
  struct Row {
    std::string endpoint, apiPath, expected;
  };
  const std::vector<Row> rows{
      {"http://127.0.0.1:11434", "/api/chat", "http://127.0.0.1:11434/api/chat"},
      {"http://127.0.0.1:11434/", "/api/tags", "http://127.0.0.1:11434/api/tags"},
      {"http://host/ollama/", "/api/chat", "http://host/ollama/api/chat"},
      {"http://host/ollama/", "/api/tags", "http://host/ollama/api/tags"},
      {"http://host/a//", "/api/chat", "http://host/a/api/chat"},
      {"https://host:8443/x?key=1", "/api/chat", "https://host:8443/x/api/chat?key=1"},
      {"http://user:pw@host/", "/api/tags", "http://user:pw@host/api/tags"},
  };
  for (const auto& row : rows) {
    auto url = OllamaChatClient::requestURL(row.endpoint, row.apiPath);
    ASSERT_TRUE(url.has_value()) << row.endpoint;
    EXPECT_EQ(*url, row.expected) << row.endpoint;
  }
  for (std::string bad : {"not a url", "", "localhost:11434 with space", "ftp://host/"}) {
    auto url = OllamaChatClient::requestURL(bad, "/api/chat");
    ASSERT_FALSE(url.has_value()) << bad;
    EXPECT_EQ(url.error(), RefineError::invalidEndpoint(bad));
    EXPECT_EQ(url.error().message(), "Invalid refine endpoint: " + bad);
  }
}

TEST(OllamaChatClient, RefineRoundTripSendsTwoTurnsAndCleansTheReply) {
  FakeOllamaServer server;
  server.setChatContent("  [DICTATION]\"Hello.\"[/DICTATION]  ");
  std::vector<LogRecord> logs;
  auto previousSink = Logging::setSink([&](const LogRecord& r) { logs.push_back(r); });
  const auto result = OllamaChatClient().refine("hello", std::nullopt, std::nullopt,
                                                ollamaSettings("http://someone:secret@127.0.0.1:" +
                                                               std::to_string(server.port()) + "/ollama/?token=abc"));
  Logging::setSink(std::move(previousSink));
  ASSERT_TRUE(result.has_value()) << result.error().message();
  EXPECT_EQ(*result, "Hello.");

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].path, "/ollama/api/chat");
  EXPECT_EQ(requests[0].query, "token=abc");
  EXPECT_EQ(requests[0].contentType, "application/json");
  const auto body = nlohmann::ordered_json::parse(requests[0].body);
  const nlohmann::ordered_json expected = {
      {"model", "llama3:8b"},
      {"stream", false},
      {"messages",
       {{{"role", "system"}, {"content", "Fix text for an unknown app (unknown)"}},
        {{"role", "user"}, {"content", "[DICTATION]hello[/DICTATION]"}}}},
      {"options", {{"temperature", 0.25}}}};
  EXPECT_EQ(body, expected);  // members in order, nothing else sent

  // The request URL is logged without the user information and the query.
  bool loggedURL = false;
  for (const auto& r : logs) {
    EXPECT_EQ(r.message.find("secret"), std::string::npos) << r.message;
    EXPECT_EQ(r.message.find("token"), std::string::npos) << r.message;
    if (r.level == LogLevel::info && r.category == "Refine") {
      EXPECT_EQ(r.message, "Refine request to http://127.0.0.1:" + std::to_string(server.port()) +
                               "/ollama/api/chat model=llama3:8b appName=unknown");
      loggedURL = true;
    }
  }
  EXPECT_TRUE(loggedURL);
}

TEST(OllamaChatClient, RepliesThatFail) {
  struct Row {
    const char* name;
    int status;
    std::string body;
    RefineError::Kind kind;
  };
  const std::vector<Row> rows{
      {"status500", 500, R"({"message":{"content":"fine"}})", RefineError::Kind::badStatus},
      {"notJson", 200, "<html>", RefineError::Kind::decodingFailed},
      {"contentNotText", 200, R"({"message":{"content":42}})", RefineError::Kind::decodingFailed},
      {"notAnObject", 200, R"(["x"])", RefineError::Kind::decodingFailed},
      {"noMessage", 200, R"({"done":true})", RefineError::Kind::emptyResponse},
      {"nullMessage", 200, R"({"message":null})", RefineError::Kind::emptyResponse},
      {"noContent", 200, R"({"message":{"role":"assistant"}})", RefineError::Kind::emptyResponse},
      {"onlyTagsAndQuotes", 200, R"({"message":{"content":"[DICTATION]\"\"[/DICTATION]"}})",
       RefineError::Kind::emptyResponse},
  };
  FakeOllamaServer server;
  for (const auto& row : rows) {
    server.setChatReply(row.status, row.body);
    const auto result = OllamaChatClient().refine("x", "Editor", "org.editor", ollamaSettings(server.endpoint()));
    ASSERT_FALSE(result.has_value()) << row.name;
    EXPECT_EQ(result.error().kind, row.kind) << row.name << ": " << result.error().message();
  }
  server.setChatReply(500, "{}");
  EXPECT_EQ(OllamaChatClient().refine("x", {}, {}, ollamaSettings(server.endpoint())).error().message(),
            "Refine endpoint returned HTTP 500");
  server.setChatReply(200, "{}");
  EXPECT_EQ(OllamaChatClient().refine("x", {}, {}, ollamaSettings(server.endpoint())).error().message(),
            "Refine endpoint returned an empty response");
}

TEST(OllamaChatClient, SlowServerTimesOutWithTheTimeOutText) {
  FakeOllamaServer server;
  server.holdReplies();
  auto settings = ollamaSettings(server.endpoint());
  settings.timeoutSeconds = 0.3;
  const auto result = OllamaChatClient().refine("x", {}, {}, settings);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), RefineError::timedOut());
  EXPECT_EQ(result.error().message(), "Refine request timed out");
}

TEST(OllamaChatClient, UnreachableServerAndCancellationAreNetworkFailures) {
  const auto unreachable = OllamaChatClient().refine(
      "x", {}, {}, ollamaSettings("http://127.0.0.1:" + std::to_string(portWithNoListener())));
  ASSERT_FALSE(unreachable.has_value());
  EXPECT_EQ(unreachable.error().kind, RefineError::Kind::network);
  EXPECT_TRUE(unreachable.error().message().starts_with("Refine request failed: ")) << unreachable.error().message();

  FakeOllamaServer server;
  server.holdReplies();
  std::stop_source stop;
  auto pending = std::async(std::launch::async, [&] {
    return OllamaChatClient().refine("x", {}, {}, ollamaSettings(server.endpoint()), stop.get_token());
  });
  server.waitUntilHeld();
  stop.request_stop();
  const auto cancelled = pending.get();
  ASSERT_FALSE(cancelled.has_value());
  EXPECT_EQ(cancelled.error().kind, RefineError::Kind::network);
}

// Without the HTTP library nothing can be sent: the refine and the model listing say which library is
// missing, rather than calling a good endpoint invalid.
TEST(OllamaChatClient, AMissingHttpLibraryIsNamedNotTakenForAnInvalidEndpoint) {
  const auto missing = CurlLibrary::library().replaceWith("libmurla-no-such-curl.so.4");
  const auto settings = ollamaSettings("http://127.0.0.1:" + std::to_string(portWithNoListener()));
  const auto refined = OllamaChatClient().refine("x", {}, {}, settings);
  const auto listed = OllamaChatClient().listModels(settings.endpoint);
  ASSERT_FALSE(refined.has_value());
  ASSERT_FALSE(listed.has_value());
  for (const RefineError& error : {refined.error(), listed.error()}) {
    EXPECT_EQ(error.kind, RefineError::Kind::network) << error.message();
    EXPECT_EQ(error.message(),
              "Refine request failed: HTTP is not available: the library libmurla-no-such-curl.so.4 could not be "
              "opened (cannot open shared object file: No such file or directory)");
  }
}

// The endpoint answers the chat request with a redirect: on the same server it is followed, to another
// host or port the transcript is never sent and the error names where the redirect pointed.
TEST(OllamaChatClient, TheTranscriptNeverFollowsARedirectToAnotherServer) {
  FakeOllamaServer otherHost("127.0.0.2");
  FakeOllamaServer otherPort;
  struct Row {
    const char* name;
    std::string target;  // the Location, relative to the endpoint's server or absolute
    const FakeOllamaServer* receiver;  // the server that must not see the transcript, if any
  };
  const std::vector<Row> rows{
      {"another host", otherHost.endpoint() + "/api/chat", &otherHost},
      {"another port", otherPort.endpoint() + "/api/chat", &otherPort},
      {"same server, another path", "/moved/api/chat", nullptr},
  };
  for (int status : {307, 308}) {
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(row.name) + " " + std::to_string(status));
      LoopbackHttpServer endpoint;
      endpoint.routes().Post("/api/chat", [&](const httplib::Request&, httplib::Response& res) {
        res.status = status;
        res.set_header("Location", row.target);
      });
      endpoint.routes().Post("/moved/api/chat", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(R"({"message":{"role":"assistant","content":"Moved."}})", "application/json");
      });
      endpoint.start();
      const size_t seenBefore = row.receiver ? row.receiver->requests().size() : 0;

      const auto result = OllamaChatClient().refine("my private words", {}, {}, ollamaSettings(endpoint.base()));
      if (!row.receiver) {
        ASSERT_TRUE(result.has_value()) << result.error().message();
        EXPECT_EQ(*result, "Moved.");
        continue;
      }
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error().kind, RefineError::Kind::network);
      const std::string where = row.receiver->endpoint();
      EXPECT_NE(result.error().message().find(where), std::string::npos) << result.error().message();
      EXPECT_EQ(row.receiver->requests().size(), seenBefore) << "the transcript reached " << where;
    }
  }
}

TEST(OllamaChatClient, TemperatureThatJsonCannotHoldIsRefusedBeforeSending) {
  FakeOllamaServer server;
  auto settings = ollamaSettings(server.endpoint());
  settings.temperature = std::nan("");
  const auto result = OllamaChatClient().refine("x", {}, {}, settings);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind, RefineError::Kind::decodingFailed);
  EXPECT_TRUE(server.requests().empty());
}

TEST(OllamaChatClient, ListsModelsInTheServersOrder) {
  FakeOllamaServer server;
  server.setTagsReply(200, R"({"models":[{"name":"b","size":1},{"name":"a"},{"name":"b"}]})");
  auto models = OllamaChatClient().listModels(server.endpoint() + "/ollama/");
  ASSERT_TRUE(models.has_value()) << models.error().message();
  EXPECT_EQ(*models, (std::vector<std::string>{"b", "a", "b"}));
  EXPECT_EQ(server.requests().back().method, "GET");
  EXPECT_EQ(server.requests().back().path, "/ollama/api/tags");

  server.setTagsReply(200, R"({"models":[]})");
  EXPECT_EQ(OllamaChatClient().listModels(server.endpoint()), std::vector<std::string>{});

  struct Row {
    int status;
    std::string body;
    RefineError::Kind kind;
  };
  for (const auto& row : std::vector<Row>{{200, R"({})", RefineError::Kind::decodingFailed},
                                          {200, R"({"models":[{"size":3}]})", RefineError::Kind::decodingFailed},
                                          {200, "nope", RefineError::Kind::decodingFailed},
                                          {404, R"({"models":[]})", RefineError::Kind::badStatus}}) {
    server.setTagsReply(row.status, row.body);
    auto failed = OllamaChatClient().listModels(server.endpoint());
    ASSERT_FALSE(failed.has_value()) << row.body;
    EXPECT_EQ(failed.error().kind, row.kind) << row.body;
  }
}

TEST(OllamaChatClient, SlowListingIsANetworkFailure) {
  FakeOllamaServer server;
  server.holdReplies();
  OllamaChatClient::Config config;
  config.listingTimeout = std::chrono::milliseconds(300);
  auto models = OllamaChatClient(config).listModels(server.endpoint());
  ASSERT_FALSE(models.has_value());
  EXPECT_EQ(models.error().kind, RefineError::Kind::network);
}

}  // namespace
