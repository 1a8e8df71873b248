#include "Murla/Clients/LLMRefinementClient/LLMRefinementClient.h"

#include <gtest/gtest.h>

#include "MurlaCore/Shared/Issue.h"
#include "TestSupport/FakeOllamaServer.h"
#include "TestSupport/LoopbackPort.h"

namespace {

TEST(LLMRefinementClient, RuntimeModeChoosesTheBranchWhateverIsEnabledSays) {
  FakeOllamaServer server;
  server.setChatContent("From Ollama.");
  std::vector<std::string> bundledCalls;
  auto client = LLMRefinementClient::live([&](std::string transcript, std::optional<std::string> appName,
                                              std::optional<std::string>, RefineSettings, std::stop_token) {
    bundledCalls.push_back(transcript + "|" + appName.value_or("-"));
    return LLMRefinementClient::RefineResult("From the runner.");
  });
  RefineSettings settings;
  settings.isEnabled = false;
  settings.endpoint = server.endpoint();
  settings.runtimeMode = RefineRuntimeMode::ollama;
  EXPECT_EQ(client.refine("a", "Editor", std::nullopt, settings, {}), "From Ollama.");
  EXPECT_TRUE(bundledCalls.empty());
  EXPECT_EQ(server.requests().size(), 1u);

  settings.runtimeMode = RefineRuntimeMode::bundled;
  EXPECT_EQ(client.refine("b", "Editor", std::nullopt, settings, {}), "From the runner.");
  EXPECT_EQ(bundledCalls, std::vector<std::string>{"b|Editor"});
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST(LLMRefinementClient, WithoutAnInProcessRuntimeBundledModeSaysSo) {
  RefineSettings settings;
  settings.runtimeMode = RefineRuntimeMode::bundled;
  auto result = LLMRefinementClient::live().refine("a", {}, {}, settings, {});
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind, RefineError::Kind::bundledRuntimeUnavailable);
  EXPECT_NE(result.error().message().find("not compiled into this build"), std::string::npos);
}

TEST(LLMRefinementClient, PingIsTrueOnlyForAServerListingAModel) {
  FakeOllamaServer server;
  const auto client = LLMRefinementClient::live();
  EXPECT_FALSE(client.ping(server.endpoint(), {}));  // no model
  server.setTagsReply(200, R"({"models":[{"name":"gemma"}]})");
  EXPECT_TRUE(client.ping(server.endpoint() + "/", {}));
  EXPECT_EQ(client.listModels(server.endpoint(), {}), std::vector<std::string>{"gemma"});
  server.setTagsReply(500, "");
  EXPECT_FALSE(client.ping(server.endpoint(), {}));
  EXPECT_FALSE(client.ping("not a url", {}));
  EXPECT_FALSE(client.ping("http://127.0.0.1:" + std::to_string(portWithNoListener()), {}));
  for (const auto& request : server.requests()) EXPECT_EQ(request.path, "/api/tags");  // no chat request
}

// The settings window's model listing and connection test answer a redirect as the chat request does:
// followed on the endpoint's own server, and never to another one, which receives nothing and is named.
TEST(LLMRefinementClient, TheListingAndTheConnectionTestKeepToTheEndpointsServer) {
  FakeOllamaServer otherHost("127.0.0.2");
  otherHost.setTagsReply(200, R"({"models":[{"name":"elsewhere"}]})");
  const auto client = LLMRefinementClient::live();
  struct Row {
    const char* name;
    std::string target;               // the Location, relative to the endpoint's server or absolute
    std::vector<std::string> listed;  // what the listing gives; empty: it fails naming the other server
  };
  const std::vector<Row> rows{
      {"another host", otherHost.endpoint() + "/api/tags", {}},
      {"same server, another path", "/moved/api/tags", {"here"}},
  };
  for (int status : {301, 302, 307, 308}) {
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(row.name) + " " + std::to_string(status));
      LoopbackHttpServer endpoint;
      endpoint.routes().Get("/api/tags", [&](const httplib::Request&, httplib::Response& res) {
        res.status = status;
        res.set_header("Location", row.target);
      });
      endpoint.routes().Get("/moved/api/tags", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(R"({"models":[{"name":"here"}]})", "application/json");
      });
      endpoint.start();

      const auto listed = client.listModels(endpoint.base(), {});
      const bool connected = client.ping(endpoint.base(), {});
      EXPECT_EQ(connected, !row.listed.empty());
      if (!row.listed.empty()) {
        EXPECT_EQ(listed, row.listed);
        continue;
      }
      ASSERT_FALSE(listed.has_value()) << "listed " << listed->size() << " models";
      EXPECT_EQ(listed.error().kind, RefineError::Kind::network);
      EXPECT_NE(listed.error().message().find(otherHost.endpoint()), std::string::npos) << listed.error().message();
    }
  }
  EXPECT_TRUE(otherHost.requests().empty()) << otherHost.requests().size() << " requests reached the other host";
}

TEST(LLMRefinementClient, UnsetOperationsReportTheirIssueAndFail) {
  std::vector<std::string> issues;
  auto previous = Issue::setHandler([&](const std::string& m) { issues.push_back(m); });
  LLMRefinementClient client;
  const auto refined = client.refine("a", {}, {}, RefineSettings{}, {});
  const auto listed = client.listModels("http://x", {});
  const bool pinged = client.ping("http://x", {});
  Issue::setHandler(std::move(previous));
  ASSERT_FALSE(refined.has_value());
  EXPECT_EQ(refined.error().kind, RefineError::Kind::unimplemented);
  EXPECT_EQ(refined.error().message(), "Unimplemented: 'LLMRefinementClient.refine'");
  ASSERT_FALSE(listed.has_value());
  EXPECT_FALSE(pinged);
  EXPECT_EQ(issues, (std::vector<std::string>{"Unimplemented: 'LLMRefinementClient.refine'",
                                              "Unimplemented: 'LLMRefinementClient.listModels'",
                                              "Unimplemented: 'LLMRefinementClient.ping'"}));
}

TEST(RefineError, Messages) {
  EXPECT_EQ(RefineError::badStatus(404).message(), "Refine endpoint returned HTTP 404");
  EXPECT_EQ(RefineError::bundledModelMissing("bartowski/Qwen2.5-1.5B-Instruct-GGUF").message(),
            "Refine model bartowski/Qwen2.5-1.5B-Instruct-GGUF is not downloaded yet. Open Settings → Refine to "
            "download it.");
  EXPECT_EQ(RefineError::bundled("boom").message(), "Bundled refine failed: boom");
  EXPECT_EQ(RefineError::decodingFailed("bad").message(), "Failed to decode refine response: bad");
  EXPECT_EQ(RefineError::network("down").message(), "Refine request failed: down");
}

}  // namespace
