// The Refine settings against a real HTTP server on 127.0.0.1 speaking Ollama's listing.
#include <gtest/gtest.h>

#include "Murla/Clients/LLMRefinementClient/LLMRefinementClient.h"
#include "Murla/Clients/RefineModelDownloadClient/RefineModelDownloadClient.h"
#include "Murla/Features/Settings/SettingsFeature.h"
#include "TestSupport/FakeOllamaServer.h"
#include "TestSupport/LoopbackPort.h"
#include "TestSupport/TemporaryHome.h"
#include "TestSupport/TestStore.h"

using F = SettingsFeature;

namespace {

// Uses the real refinement client against a local server, so requests, status codes and parsing
// are exercised together with the reducer. The server is declared before the dependencies and
// therefore outlives them.
class SettingsRefineTest : public ::testing::Test {
 protected:
  // The body runs after all members are built, which is why it can use the server and the settings
  // declared further down. The endpoint is set here so that each test starts out pointing at its
  // own server.
  SettingsRefineTest() {
    dependencies.set(LLMRefinementClient::live());
    settings.withLock([&](MurlaSettings& s) { s.refine.endpoint = ollama.endpoint(); });
  }
  RefineSettings refine() const { return settings.get().refine; }

  TemporaryHome home;
  SharedRegistry::Scope scope;
  Shared<MurlaSettings> settings{settingsFileKey()};
  FakeOllamaServer ollama;
  Dependencies dependencies;
};

constexpr auto ok = F::RefineConnectionState::ok;

TEST_F(SettingsRefineTest, AListingReplacesAModelTheServerLacksWithItsFirstName) {
  ollama.setTagsReply(200, R"({"models":[{"name":"llama3:8b"},{"name":"qwen3:4b"}]})");
  // The rest depends on this: the initial model must be absent from the listing above, or there
  // would be nothing to replace.
  ASSERT_EQ(refine().model, "gemma4:e4b");
  TestStore<F::State, F::Action> store(F::State{}, &F::reduce, dependencies);
  store.send(F::loadRefineModels{});
  // The function describes the change expected in the state. The model is not part of it, as it
  // lives in the shared settings and is checked separately.
  store.receive(F::refineModelsLoaded{{"llama3:8b", "qwen3:4b"}},
                [](F::State& s) { s.availableRefineModels = {"llama3:8b", "qwen3:4b"}; });
  EXPECT_EQ(refine().model, "llama3:8b");

  // A model the server has stays; an empty listing leaves the model and empties the list.
  settings.withLock([](MurlaSettings& s) { s.refine.model = "qwen3:4b"; });
  store.send(F::loadRefineModels{});
  // No change is described, because the same two names are already listed.
  store.receive(F::refineModelsLoaded{{"llama3:8b", "qwen3:4b"}});
  EXPECT_EQ(refine().model, "qwen3:4b");
  ollama.setTagsReply(200, R"({"models":[]})");
  store.send(F::loadRefineModels{});
  store.receive(F::refineModelsLoaded{{}}, [](F::State& s) { s.availableRefineModels.clear(); });
  // An empty listing has no first name to fall back on, so the chosen model is kept.
  EXPECT_EQ(refine().model, "qwen3:4b");
  // Three loads, three requests: none was answered from an earlier result and none was repeated.
  EXPECT_EQ(ollama.requests().size(), 3u);
}

TEST_F(SettingsRefineTest, APassingTestIsFollowedByAListingAndAFailedListingKeepsTheTestResult) {
  ollama.setTagsReply(200, R"({"models":[{"name":"gemma4:e4b"}]})");
  TestStore<F::State, F::Action> store(F::State{}, &F::reduce, dependencies);
  store.send(F::testRefineConnection{}, [](F::State& s) { s.refineConnectionState = F::RefineConnectionState::testing; });
  store.receive(F::refineConnectionTested{true}, [](F::State& s) { s.refineConnectionState = ok; });
  // This action was not sent by the test; it follows from the passing connection test and starts
  // the listing received next.
  store.receive(F::loadRefineModels{});
  store.receive(F::refineModelsLoaded{{"gemma4:e4b"}}, [](F::State& s) { s.availableRefineModels = {"gemma4:e4b"}; });

  ollama.setTagsReply(500, "");
  store.send(F::loadRefineModels{});
  // The described change leaves `refineConnectionState` alone, so the earlier `ok` must survive
  // the failed listing while the list is emptied.
  store.receive(F::refineModelsFailed{"Refine endpoint returned HTTP 500"}, [](F::State& s) {
    s.availableRefineModels.clear();
    s.refineModelsError = "Refine endpoint returned HTTP 500";
  });
  // A failing test stores no message and lists nothing.
  store.send(F::testRefineConnection{}, [](F::State& s) { s.refineConnectionState = F::RefineConnectionState::testing; });
  // Only the connection state changes. The error text of the listing before it stays, and no
  // further load follows.
  store.receive(F::refineConnectionTested{false}, [](F::State& s) { s.refineConnectionState = F::RefineConnectionState::failed; });
}

TEST_F(SettingsRefineTest, AClosedPortFailsTheListingWithTheRequestError) {
  const std::string closed = "http://127.0.0.1:" + std::to_string(portWithNoListener());
  settings.withLock([&](MurlaSettings& s) { s.refine.endpoint = closed; });
  // The transport's own description names the milliseconds it took, which differ from one attempt to the
  // next: the listing below fails with the same description, fixed once here.
  auto listed = LLMRefinementClient::live().listModels(closed, {});
  ASSERT_FALSE(listed);
  // Kept as one value so that the store's expectation and the client's answer carry exactly the
  // same text.
  const RefineError failure = listed.error();
  const std::string message = failure.message();
  EXPECT_TRUE(message.starts_with("Refine request failed: ")) << message;
  LLMRefinementClient client = LLMRefinementClient::live();
  // Copied out before the member is replaced; a wrapper calling `client.listModels` could end up
  // calling itself.
  auto liveListing = client.listModels;
  client.listModels = [liveListing, failure](std::string endpoint, std::stop_token stop)
      -> std::expected<std::vector<std::string>, RefineError> {
    // The request is still made against the closed port. Just the error value is exchanged, and
    // only for a network failure, so a success or another kind of error would come through and
    // fail the test.
    auto result = liveListing(std::move(endpoint), stop);
    if (!result && result.error().kind == RefineError::Kind::network) return std::unexpected(failure);
    return result;
  };
  dependencies.set(client);
  TestStore<F::State, F::Action> store(F::State{}, &F::reduce, dependencies);
  store.send(F::loadRefineModels{});
  store.receive(F::refineModelsFailed{message}, [&](F::State& s) { s.refineModelsError = message; });
}

// Checks that answers belonging to an old endpoint are dropped, for a listing and a connection
// test that are both under way when the endpoint changes.
TEST_F(SettingsRefineTest, AnAnswerHeldPastAnEndpointChangeChangesNothing) {
  ollama.setTagsReply(200, R"({"models":[{"name":"old-server-model"}]})");
  ollama.holdReplies();
  TestStore<F::State, F::Action> store(F::State{}, &F::reduce, dependencies);
  store.send(F::loadRefineModels{});
  store.send(F::testRefineConnection{}, [](F::State& s) { s.refineConnectionState = F::RefineConnectionState::testing; });
  // Both requests must have reached the server before the endpoint changes. Otherwise one could
  // still be on its way and the case of a late answer would not be tested.
  ollama.waitUntilHeld(2);
  store.send(F::setRefineEndpoint{"http://127.0.0.1:1"},
             [](F::State& s) { s.refineConnectionState = F::RefineConnectionState::unknown; });
  ollama.releaseReplies();
  store.finish();  // neither answer arrives
  // Had the late listing been applied, the model would now be "old-server-model", since that
  // listing does not contain the current one.
  EXPECT_EQ(refine().model, "gemma4:e4b");
  EXPECT_EQ(refine().endpoint, "http://127.0.0.1:1");
}

TEST_F(SettingsRefineTest, SwitchingRefineOnOrChangingTheModeAsksForTheRightList) {
  RefineModelDownloadClient downloads;
  // An empty catalogue keeps the model download feature from having anything to list.
  downloads.curatedModels = [] { return std::vector<RefineModel>{}; };
  dependencies.set(downloads);
  TestStore<F::State, F::Action> store(F::State{}, &F::reduce, dependencies);
  // In-process mode: the refine model list loads, whether or not it loaded before.
  store.send(F::setRefineRuntimeMode{RefineRuntimeMode::bundled});  // Refine off: nothing
  // The second round shows that switching on asks for the list again, although Refine is already
  // on and the list has been loaded once.
  for (int time = 0; time < 2; ++time) {
    store.send(F::setRefineEnabled{true});
    store.receive(F::refineModelDownload{RefineModelDownloadFeature::task{}});
    ASSERT_TRUE(store.waitUntilQuiet());
    store.skipReceivedActions();  // the child's (empty) catalogue
  }

  // Ollama mode with no models listed: a listing, also while Refine is off.
  ollama.setTagsReply(200, R"({"models":[{"name":"a"},{"name":"b"},{"name":"c"}]})");
  // Refine is switched off first, so the listing that follows can come only from the change of
  // mode.
  store.send(F::setRefineEnabled{false});
  store.send(F::setRefineRuntimeMode{RefineRuntimeMode::ollama});
  store.receive(F::loadRefineModels{});
  store.receive(F::refineModelsLoaded{{"a", "b", "c"}}, [](F::State& s) { s.availableRefineModels = {"a", "b", "c"}; });
  store.send(F::setRefineEnabled{true});  // three models listed: nothing
  EXPECT_EQ(refine().runtimeMode, RefineRuntimeMode::ollama);
  EXPECT_TRUE(refine().isEnabled);

  // A new endpoint forgets the list and the test result, keeps a listing error.
  store.send(F::refineModelsFailed{"Refine endpoint returned HTTP 404"}, [](F::State& s) {
    s.availableRefineModels.clear();
    s.refineModelsError = "Refine endpoint returned HTTP 404";
  });
  // Result actions are sent by hand here, to reach a state with both a listing error and a passed
  // test without involving the server.
  store.send(F::refineConnectionTested{true}, [](F::State& s) { s.refineConnectionState = ok; });
  // Only the connection state is described as changing: the list is already empty, and the HTTP
  // 404 message has to remain.
  store.send(F::setRefineEndpoint{" not trimmed "}, [](F::State& s) { s.refineConnectionState = F::RefineConnectionState::unknown; });
  // The spaces are part of the check: the endpoint is stored exactly as typed.
  EXPECT_EQ(refine().endpoint, " not trimmed ");
}

}  // namespace
