// The settings task: languages, device reloads on the test clock, key events, and its end.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <future>
#include <mutex>
#include <nlohmann/json.hpp>

#include "Murla/Clients/AudioEnvironment/EnvironmentEvents.h"
#include "Murla/Clients/InputDevices/InputDevices.h"
#include "Murla/Clients/KeyEventMonitor/KeyEventMonitorClient.h"
#include "Murla/Clients/Recording/RecordingClient.h"
#include "Murla/Clients/SettingsEnvironment/SettingsEnvironmentClient.h"
#include "Murla/Clients/Transcription/TranscriptionClient.h"
#include "Murla/Features/Settings/SettingsFeature.h"
#include "Murla/Platform/Resources/ApplicationResources.h"
#include "TestSupport/Eventually.h"
#include "TestSupport/ManualExecutor.h"
#include "TestSupport/PulseTestModule.h"
#include "TestSupport/TemporaryHome.h"
#include "TestSupport/TestStack.h"
#include "TestSupport/TestStore.h"

using namespace std::chrono_literals;
using F = SettingsFeature;

namespace {

// Device events and application activity under the test's control; counts live subscriptions.
struct FakeEnvironment {
  // Guards every member below. The task subscribes and unsubscribes on its own thread while the
  // test fires events and reads the count.
  std::mutex mutex;
  std::vector<std::function<void()>> deviceObservers;
  std::function<void()> activationObserver;
  // Counts both kinds of subscription together, so one running task adds two.
  int live = 0;
  bool active = true;

  SettingsEnvironmentClient client() {
    SettingsEnvironmentClient c;
    c.observeDeviceChanges = [this](std::function<void()> changed) {
      std::lock_guard lock(mutex);
      deviceObservers.push_back(std::move(changed));
      ++live;
      return Subscription([this] {
        // Runs later, when the Subscription ends, so the lock taken while subscribing is long
        // released and this one does not nest in it.
        std::lock_guard lock(mutex);
        deviceObservers.clear();
        --live;
      });
    };
    c.observeAppDidBecomeActive = [this](std::function<void()> activated) {
      std::lock_guard lock(mutex);
      activationObserver = std::move(activated);
      ++live;
      return Subscription([this] {
        std::lock_guard lock(mutex);
        activationObserver = nullptr;
        --live;
      });
    };
    c.isApplicationActive = [this] {
      std::lock_guard lock(mutex);
      return active;
    };
    return c;
  }
  // The observers run with the mutex held, so an observer that subscribed, unsubscribed or asked
  // for the activity here would lock the same mutex twice. The task's observer stays clear of
  // that: it just moves a deadline under the schedule's own mutex and wakes the sleep.
  void deviceChanged() {
    std::lock_guard lock(mutex);
    for (auto& observer : deviceObservers) observer();
  }
  void becameActive() {
    std::lock_guard lock(mutex);
    // After the subscription has ended the observer is empty, and calling an empty std::function
    // throws.
    if (activationObserver) activationObserver();
  }
  void setActive(bool value) {
    std::lock_guard lock(mutex);
    active = value;
  }
  int subscriptions() {
    std::lock_guard lock(mutex);
    return live;
  }
};

// Stands in for the keyboard: type() calls the listener on the test's thread, as a real key press
// would from outside the task. There is one listener slot, so a second task's listener replaces
// the first one's, while the count still rises for both.
struct FakeKeys {
  std::mutex mutex;
  std::function<void(const KeyEvent&)> listener;
  int live = 0;

  KeyEventMonitorClient client() {
    KeyEventMonitorClient c;
    c.listenForKeyPress = [this](std::function<void(const KeyEvent&)> l) {
      std::lock_guard lock(mutex);
      listener = std::move(l);
      ++live;
      return Subscription([this] {
        std::lock_guard lock(mutex);
        listener = nullptr;
        --live;
      });
    };
    return c;
  }
  void type(const KeyEvent& event) {
    std::lock_guard lock(mutex);
    if (listener) listener(event);
  }
};

// Parses the bundled list separately from the task, to give the tests an expected value. Unlike
// the task it keeps repeated ids, so the two lists agree as long as each id occurs once in the
// resource.
std::vector<Language> languagesResource() {
  auto path = ApplicationResources::url("languages", "json");
  EXPECT_TRUE(path);
  std::vector<Language> languages;
  // ASSERT_TRUE cannot be used in a function that returns a value, so a missing resource is
  // recorded as a failure and an empty list goes back to the caller.
  if (!path) return languages;
  for (const auto& entry : nlohmann::json::parse(std::ifstream(*path))) {
    Language language;
    if (entry.contains("code")) language.code = entry["code"].get<std::string>();
    language.name = entry["name"].get<std::string>();
    languages.push_back(language);
  }
  return languages;
}

// The model list's listing fails once `answer` is ready: the child then loads an empty list.
TranscriptionClient failingModelListing(std::shared_future<void> answer = {}) {
  // The default `answer` has no shared state. Waiting on such a future is undefined, hence the
  // valid() check below, and the listing then fails at once.
  TranscriptionClient transcription;
  transcription.getRecommendedModels = [] { return std::unexpected(TranscriptionError{"Test", 1, "no list"}); };
  transcription.getAvailableModels = [answer] {
    if (answer.valid()) answer.wait();
    return std::unexpected(TranscriptionError{"Test", 1, "no list"});
  };
  transcription.isModelDownloaded = [](const std::string&) { return false; };
  return transcription;
}

// Used both as the fake's answer and in the expected actions, so the two cannot drift apart.
const std::vector<AudioInputDevice> devices{{"mic.usb", "USB Microphone"}, {"mic.builtin", "Built-in"}};

class SettingsTaskTest : public ::testing::Test {
 protected:
  SettingsTaskTest() {
    RecordingClient recording;
    recording.getAvailableInputDevices = [] { return devices; };
    recording.getDefaultInputDeviceName = [] { return std::optional<std::string>("USB Microphone"); };
    dependencies.set(recording);
    dependencies.set(environment.client());
    dependencies.set(keys.client());
    // A promise hands out its future once; a second get_future() throws. The shared form can be
    // copied into the client's std::function and waited on by several tasks. Once the promise is
    // set, later listings return without waiting.
    dependencies.set(failingModelListing(modelListing.get_future().share()));
  }

  // The task's first steps: the model list, then the devices (the model list answers after them).
  void expectStart(TestStore<F::State, F::Action>& store) {
    // The receives follow the order in which the task sends. Since the model listing is still
    // blocked on the promise, its answer cannot slip in between the device actions.
    store.receive(F::modelDownload{ModelDownloadFeature::fetchModels{}},
                  [](F::State& s) { s.modelDownload.isLoadingModels = true; });
    store.receive(F::loadAvailableInputDevices{});
    store.receive(F::availableInputDevicesLoaded{devices, "USB Microphone"}, [](F::State& s) {
      s.availableInputDevices = devices;
      s.defaultInputDeviceName = "USB Microphone";
    });
    // Lets the blocked listing fail now. A promise can be set once, so this helper can run once
    // per test; a second task's first actions have to be checked by hand.
    modelListing.set_value();
    // Without a listing the offered models are looked for on disk, and none is there.
    ModelDownloadFeature::modelsLoaded nothingListed{.listingFailed = true};
    std::vector<std::string> offered{"parakeet-tdt-0.6b-v2-coreml", "parakeet-tdt-0.6b-v3-coreml"};
    // The two names above come first, then the catalogue in its own order without those already
    // named. The order matters because the received action is compared with this one.
    for (const auto& entry : CuratedModels::catalog())
      if (std::find(offered.begin(), offered.end(), entry.internalName) == offered.end()) offered.push_back(entry.internalName);
    for (const auto& name : offered) nothingListed.available.push_back({name, false});
    // The expected state comes from the child's own reducer, so this test checks that the action
    // arrives and is passed on, not what the child makes of it.
    store.receive(F::modelDownload{nothingListed},
                  [&](F::State& s) { (void)ModelDownloadFeature::reduce(s.modelDownload, nothingListed); });
  }

  TemporaryHome home;
  SharedRegistry::Scope scope;
  FakeEnvironment environment;
  FakeKeys keys;
  std::promise<void> modelListing;
  // Declared after the fakes and therefore destroyed before them: the clients stored here hold
  // plain pointers to `environment` and `keys`.
  Dependencies dependencies;
};

TEST_F(SettingsTaskTest, DeviceReloadsAreDebouncedPeriodicOnlyWhileActiveAndAllEndWithTheTask) {
  const auto languages = languagesResource();
  ASSERT_FALSE(languages.empty());
  EXPECT_EQ(languages.front().id(), "auto");
  TestStore<F::State, F::Action> store(F::State{}, &F::reduce, dependencies);
  // The languages are loaded while the action is reduced, before the effect runs, so the change is
  // already expected at the send.
  EffectHandle task = store.send(F::task{}, [&](F::State& s) { s.languages = languages; });
  expectStart(store);
  EXPECT_EQ(environment.subscriptions(), 2);

  // A periodic tick while another application is in front sends nothing; the next one, active, reloads.
  environment.setActive(false);
  // Reaches the first periodic deadline, 120 s after the task began. The schedule sets the next
  // one to 240 s even though the inactive application gets no reload.
  store.advance(120s);
  ASSERT_TRUE(store.waitUntilQuiet());
  store.send(F::setRemappingScratchpadFocused{false});  // fails if anything arrived
  environment.setActive(true);
  store.advance(120s);
  store.receive(F::loadAvailableInputDevices{});
  store.receive(F::availableInputDevicesLoaded{devices, "USB Microphone"});

  // Five device events within 0.5 s: one reload, 0.5 s after the last.
  for (int i = 0; i < 5; ++i) {
    // Activation goes through the same debounce as a device change, so in the middle of the burst
    // it must push the deadline back too.
    if (i == 2) environment.becameActive();
    else environment.deviceChanged();
    store.advance(100ms);
  }
  // The events come at 0, 100, 200, 300 and 400 ms, and the loop leaves the clock at 500 ms. The
  // reload is due at 400 + 500 = 900 ms, so at 800 ms nothing may have arrived; the 100 ms step
  // further down reaches it. A debounce counted from the first event would already have fired at
  // 500 ms.
  store.advance(300ms);
  ASSERT_TRUE(store.waitUntilQuiet());
  store.send(F::setRemappingScratchpadFocused{false});
  store.advance(100ms);
  store.receive(F::loadAvailableInputDevices{});
  store.receive(F::availableInputDevicesLoaded{devices, "USB Microphone"});

  // Key events reach hotkey recording; ending the task ends the recording and every subscription.
  store.send(F::startSettingHotKey{});
  keys.type(KeyEvent{KeyboardKey::f5, {}});
  store.receive(F::keyEvent{KeyEvent{KeyboardKey::f5, {}}});
  // The recorded hotkey is kept in the shared settings, so it is read from there and not from the
  // store's state.
  EXPECT_EQ(Shared<MurlaSettings>(settingsFileKey()).get().hotkey, (HotKey{KeyboardKey::f5, {}}));
  store.send(F::startSettingHotKey{});
  // Both recordings are left open so that the task's end has to clear both flags checked below.
  store.send(F::startSettingPasteLastTranscriptHotkey{});
  // The clock does not move again, so the 0.5 s deadline set here is not reached before the
  // cancel.
  environment.deviceChanged();  // a reload waits
  task.cancel();
  store.finish();  // nothing more arrives, the effect is gone
  EXPECT_EQ(environment.subscriptions(), 0);
  EXPECT_EQ(keys.live, 0);
  EXPECT_FALSE(Shared<bool>(SharedFlags::isSettingHotKey()).get());
  EXPECT_FALSE(Shared<bool>(SharedFlags::isSettingPasteLastTranscriptHotkey()).get());
}

TEST_F(SettingsTaskTest, TwoTasksKeepTheirOwnObserversAndEndSeparately) {
  TestStore<F::State, F::Action> store(F::State{}, &F::reduce, dependencies);
  const auto languages = languagesResource();
  EffectHandle first = store.send(F::task{}, [&](F::State& s) { s.languages = languages; });
  expectStart(store);
  // No state change is expected here: the second task loads the same languages that the first one
  // put into the state.
  EffectHandle second = store.send(F::task{});
  store.receive(F::modelDownload{ModelDownloadFeature::fetchModels{}}, [](F::State& s) { s.modelDownload.isLoadingModels = true; });
  store.receive(F::loadAvailableInputDevices{});
  ASSERT_TRUE(store.waitUntilQuiet());
  // The listing promise is already set, so the second task's model and device answers may come in
  // either order. They are skipped instead of being matched one by one.
  store.skipReceivedActions();
  EXPECT_EQ(environment.subscriptions(), 4);
  first.cancel();
  // The first task ends on its own thread after the cancel, so the count is polled. finish() would
  // not fit here, because the second task is still running.
  ASSERT_TRUE(eventually([&] { return environment.subscriptions() == 2; }));
  second.cancel();
  store.finish();
  EXPECT_EQ(environment.subscriptions(), 0);
}

TEST(SettingsTaskPulseTest, AMicrophoneAddedDuringTheTaskIsListed) {
  MURLA_REQUIRE_PULSE();
  TemporaryHome home;
  SharedRegistry::Scope scope;
  auto server = std::make_shared<PulseAudioServer>("MurlaSettingsTest");
  auto inputs = std::make_shared<InputDevices>(server, [] { return std::optional<std::string>(); });
  RecordingClient recording;
  recording.getAvailableInputDevices = [inputs] { return inputs->availableInputDevices(); };
  recording.getDefaultInputDeviceName = [inputs] { return inputs->defaultInputDeviceName(); };
  // Atomic because the observer raises it outside the test's thread while the loop below reads it.
  std::atomic<int> events{0};
  SettingsEnvironmentClient environment;
  environment.observeDeviceChanges = [&events](std::function<void()> changed) {
    return EnvironmentEvents::observe([&events, changed](const std::string&) {
      // Raised before the task hears of the event, so the test clock may be advanced a moment too
      // early. The loop makes up for it by advancing again on every later round.
      ++events;
      changed();
    });
  };
  environment.observeAppDidBecomeActive = [](std::function<void()>) { return Subscription(); };
  environment.isApplicationActive = [] { return true; };
  KeyEventMonitorClient keys;
  keys.listenForKeyPress = [](std::function<void(const KeyEvent&)>) { return Subscription(); };

  TestClock clock;
  Dependencies dependencies;
  dependencies.set(recording);
  dependencies.set(environment);
  dependencies.set(keys);
  dependencies.set(failingModelListing());
  dependencies.set(clock.record());
  // The store's actions wait in this executor until runAll(), so the state changes on the test's
  // thread, where `listed` reads it.
  ManualExecutor main;
  Store<F::State, F::Action> store(F::State{}, &F::reduce, main, dependencies);
  auto listed = [&](const std::string& id) {
    const auto& list = store.state().availableInputDevices;
    return std::any_of(list.begin(), list.end(), [&](const AudioInputDevice& d) { return d.id == id; });
  };
  EffectHandle task = store.send(F::task{});
  ASSERT_TRUE(eventually([&] {
    main.runAll();
    return !store.state().availableInputDevices.empty();
  }));
  // The probe must be absent at first, or finding it later would not show that it was added during
  // the task.
  ASSERT_FALSE(listed("murla_settings_probe_mic"));

  PulseTestModule sink("module-null-sink sink_name=murla_settings_probe");
  // A null sink has a monitor source, and the remap module offers that monitor as a source with
  // its own name. Declared after the sink, it is destroyed first.
  PulseTestModule mic("module-remap-source master=murla_settings_probe.monitor source_name=murla_settings_probe_mic");
  ASSERT_TRUE(sink.loaded() && mic.loaded());
  // Each round lets the events of the sound server arrive, then moves the test clock past the debounce.
  EXPECT_TRUE(eventually([&] {
    main.runAll();
    if (listed("murla_settings_probe_mic")) return true;
    // 500 ms is exactly the debounce. Until an event has been seen there is no debounced reload to
    // wait for, so the clock stays put.
    if (events > 0) clock.advance(500ms);
    return false;
  }));
  task.cancel();
}

}  // namespace
