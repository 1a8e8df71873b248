// The recording service's sessions, stops and environment handling, driven buffer by buffer through fake
// back ends, with time in the test's hands.
#include "Murla/Clients/Recording/RecordingClientLive.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>
#include <unistd.h>

#include "Murla/Clients/Recording/WavSamples.h"
#include "TestSupport/Eventually.h"
#include "TestSupport/RecordingTestFakes.h"
#include "TestSupport/TemporaryFolder.h"
#include "TestSupport/TestClock.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A stop whose two jobs on the service's executor have `between` run after the first, as the jobs of
// other threads can come between them on either back end.
struct RecordingStopInterleaving {
  // Both jobs go through the service's own executor and block until done. `between` runs on the
  // calling thread while the executor is free, so it may call the blocking public members. `begin`
  // carries the session seen by the first job into the second, which compares it with the session
  // of that moment. The grace wait of stopRecording is left out, so no clock has to move.
  static std::expected<fs::path, RecordingError> stop(RecordingClientLive& service, const std::function<void()>& between) {
    const auto begin = service.executor_.run([&] { return service.beginStop(); });
    between();
    return service.executor_.run([&] { return service.finishStop(begin); });
  }
};

namespace {

// Holds the fakes and makes the service from them at the first call of service(). A test therefore
// sets `watch` and the members of `environment` before that call; the flags, the fake input and
// the recorders can be changed at any time after it.
class RecordingClientLiveTest : public ::testing::Test {
 protected:
  // 16000 frames a second in one channel: the tests' 0.1 s blocks are 1600 samples each.
  void SetUp() override { input.format = {16000, 1}; }
  // Lets go of the service while the fakes its callbacks reach through `this` still exist.
  void TearDown() override { service_.reset(); }

  // The first call builds the service without a lock, so it has to come from the test's thread
  // before stopInBackground() uses the service from another one.
  RecordingClientLive& service() {
    if (!service_) {
      RecordingClientLive::Configuration c;
      c.superFastModeEnabled = [this] { return superFast.load(); };
      c.microphoneAuthorized = [this] { return authorized.load(); };
      // A copy: what a test assigns to `environment` after this point does not reach the service,
      // unlike the two flags above, which are read through `this` at each call.
      c.environment = environment;
      // Keeps the service's handler so that environmentEvent() can call it, and drops it when the
      // subscription ends. A set `environmentChanged` therefore means that the service is
      // watching.
      c.environment.observeEnvironmentChanges = [this](std::function<void(const std::string&)> changed) {
        std::lock_guard lock(mutex);
        environmentChanged = std::move(changed);
        return Subscription([this] {
          std::lock_guard lock(mutex);
          environmentChanged = nullptr;
        });
      };
      c.openInputStream = input.opener();
      c.makeRecorder = recorders.factory();
      c.clock = clock.record();
      c.temporaryFolder = [this]() -> std::expected<fs::path, std::string> { return folder.path(); };
      service_ = RecordingClientLive::make(std::move(c), watch);
    }
    return *service_;
  }

  // A stop whose grace wait ends once the test moves the clock.
  std::future<std::expected<fs::path, RecordingError>> stopInBackground() {
    // On a thread of its own, as stopRecording blocks in its grace wait until the test's thread
    // moves the clock.
    return std::async(std::launch::async, [this] { return service().stopRecording(); });
  }
  // Call this before moving the clock, so that the waits meant to end are already pending. The
  // count has to match exactly, which also shows that no further wait was begun. A failed ASSERT
  // leaves only this helper, not the test that called it.
  void waitForSleepers(std::size_t count) {
    ASSERT_TRUE(eventually([&] { return clock.pendingSleepers() == count; })) << clock.pendingSleepers();
  }
  std::expected<fs::path, RecordingError> stop() {
    auto stopped = stopInBackground();
    // The clock moves only while something sleeps on it, so a stop that ends without a grace wait
    // leaves the time as it was. Each round adds 100 ms for every sleeper, a pending debounce
    // included.
    while (stopped.wait_for(1ms) != std::future_status::ready)
      if (clock.pendingSleepers() > 0) clock.advance(100ms);
    return stopped.get();
  }
  // The handler is copied under the lock and called outside it: ending the subscription takes the
  // same mutex, so a call made with the lock held could block on itself.
  void environmentEvent(const std::string& reason) {
    std::function<void(const std::string&)> changed;
    {
      std::lock_guard lock(mutex);
      changed = environmentChanged;
    }
    ASSERT_TRUE(changed);
    changed(reason);
  }

  TemporaryFolder folder{"murla-recording-test"};
  FakeAudioInput input;
  FakeRecorderFactory recorders;
  TestClock clock;
  RecordingEnvironment environment;
  // Atomic, because the service reads the flags on its executor while the test's thread sets them.
  std::atomic<bool> superFast{false};
  std::atomic<bool> authorized{true};
  // Passed to make() once, so a test that wants another value sets it before its first service()
  // call.
  RecordingClientLive::EnvironmentWatch watch = RecordingClientLive::EnvironmentWatch::atOnce;
  std::mutex mutex;
  std::function<void(const std::string&)> environmentChanged;
  CapturedLog log;

 private:
  std::shared_ptr<RecordingClientLive> service_;
};

// The name tells the back end: a stopped fallback recording answers a "kiv-recording-" file
// instead.
bool isCaptureFile(const fs::path& p) { return p.filename().string().starts_with("kiv-capture-"); }

}  // namespace

TEST_F(RecordingClientLiveTest, CaptureEngineRecordingWithLevelsAndGrowingLiveSamples) {
  std::mutex levelsMutex;
  std::vector<Meter> levels;
  // The subscription is held to the end of the test, and the handler locks because levels do not
  // arrive on the test's thread.
  auto subscription = service().observeAudioLevel([&](const Meter& m) {
    std::lock_guard lock(levelsMutex);
    levels.push_back(m);
  });
  EXPECT_EQ(service().liveSamples(), std::nullopt) << "no recording yet";
  ASSERT_TRUE(service().startRecording());
  input.deliverConstant(0.5f, 0.1);
  // Buffers are taken in asynchronously, so the count is polled: 0.1 s at 16000 Hz gives 1600
  // samples, and the second block brings it to 3200.
  ASSERT_TRUE(eventually([&] { return service().liveSamples().value_or(std::vector<float>{}).size() == 1600; }));
  input.deliverConstant(-0.5f, 0.1);
  ASSERT_TRUE(eventually([&] { return service().liveSamples().value_or(std::vector<float>{}).size() == 3200; }));
  {
    std::lock_guard lock(levelsMutex);
    ASSERT_EQ(levels.size(), 2u);
    EXPECT_EQ(levels[0], (Meter{0.5, 0.5}));
  }
  auto file = stop();
  ASSERT_TRUE(file) << file.error().message;
  EXPECT_TRUE(isCaptureFile(*file));
  EXPECT_EQ(readWavSamples(*file)->size(), 3200u);
  EXPECT_EQ(service().liveSamples(), std::nullopt) << "no recording, although the earlier file exists";
  EXPECT_FALSE(input.isOpen()) << "standard mode: the engine runs only while recording";
}

TEST_F(RecordingClientLiveTest, StartDuringAStopsGraceWaitWinsAndTheStopIsStale) {
  ASSERT_TRUE(service().startRecording());
  input.deliverConstant(0.5f, 0.1);
  auto firstStop = stopInBackground();
  // The pending sleep proves that the stop's first job has noted the first session. Without this
  // wait the start below could run before it, and the stop would then take the second session for
  // its own and end it.
  waitForSleepers(1);
  ASSERT_TRUE(service().startRecording()) << "a start runs while the stop waits";
  clock.advance(100ms);
  auto stale = firstStop.get();
  ASSERT_FALSE(stale);
  EXPECT_EQ(stale.error().code, RecordingError::Code::staleStop);
  EXPECT_EQ(log.countContaining("Ignoring stale stop request after a newer recording session started"), 1);

  // Another value than the first recording's 0.5, so that a sample carried over would show in the
  // comparison of the file below.
  input.deliverConstant(0.25f, 0.1);
  ASSERT_TRUE(eventually([&] { return service().liveSamples().value_or(std::vector<float>{}).size() == 1600; }))
      << "the new recording goes on untouched";
  auto second = stop();
  ASSERT_TRUE(second);
  EXPECT_EQ(readWavSamples(*second), std::vector<float>(1600, 0.25f));
}

TEST_F(RecordingClientLiveTest, OfTwoStopsOfOneRecordingOneAnswersTheFile) {
  ASSERT_TRUE(service().startRecording());
  input.deliverConstant(0.5f, 0.1);
  auto a = stopInBackground();
  auto b = stopInBackground();
  // Both stops have noted the same session before either may finish, which is the case under test.
  // Had one finished first, the other would have found nothing recorded instead of being stale.
  waitForSleepers(2);
  clock.advance(100ms);
  auto ra = a.get(), rb = b.get();
  // Which of the two second jobs runs first is open, so the test accepts either winner but demands
  // exactly one.
  ASSERT_NE(ra.has_value(), rb.has_value());
  const auto& file = ra ? *ra : *rb;
  const auto& other = ra ? rb : ra;
  EXPECT_TRUE(isCaptureFile(file));
  EXPECT_EQ(other.error().code, RecordingError::Code::staleStop);
}

TEST_F(RecordingClientLiveTest, OperationsBetweenTheTwoJobsOfAStopMakeItStaleOnEitherBackEnd) {
  // The cases run in turn on one service, so each has to end with its recording stopped before the
  // next begins.
  struct Case {
    const char* name;
    bool fallbackBefore;  // a fallback recording runs when the stop begins (else nothing does)
    bool startBetween;    // a capture-engine start comes between the jobs (else a whole stop does)
  };
  // In the second case the stop notes no session at all. The absent identity differs from that of
  // the recording started in between, so the answer is staleStop and not nothingRecorded.
  for (const auto& c : {Case{"fallback recording, then a start that replaces it", true, true},
                        Case{"nothing recorded, then a start", false, true},
                        Case{"fallback recording, then another stop of it", true, false}}) {
    SCOPED_TRACE(c.name);
    if (c.fallbackBefore) {
      // With the stream failing to open, the start falls through to the fallback recorder. The
      // failure is cleared right after, so that the start in between gets the capture engine.
      input.failOpen = AudioCaptureError{AudioCaptureError::Code::serverUnavailable, "engine broken"};
      ASSERT_TRUE(service().startRecording());
      input.failOpen.reset();
    }
    std::optional<std::expected<fs::path, RecordingError>> other;
    auto stale = RecordingStopInterleaving::stop(service(), [&] {
      // An ASSERT failing in here leaves only the lambda; the second job of the stop still runs.
      if (c.startBetween) ASSERT_TRUE(service().startRecording());
      else other = stop();
    });
    ASSERT_FALSE(stale) << stale->filename();
    EXPECT_EQ(stale.error().code, RecordingError::Code::staleStop);
    if (!c.startBetween) {
      ASSERT_TRUE(other && *other) << "the stop that ran whole answers the recording, once";
      // 160 samples of 0.25 are what the fake recorder leaves, so they tell its recording from the
      // capture engine's 1600 samples of 0.5.
      EXPECT_EQ(readWavSamples(**other), std::vector<float>(160, 0.25f));
      continue;
    }
    input.deliverConstant(0.5f, 0.1);
    ASSERT_TRUE(eventually([&] { return service().liveSamples().value_or(std::vector<float>{}).size() == 1600; }))
        << "the newer recording goes on";
    auto newer = stop();
    ASSERT_TRUE(newer);
    EXPECT_TRUE(isCaptureFile(*newer));
    EXPECT_EQ(readWavSamples(*newer), std::vector<float>(1600, 0.5f));
  }
}

TEST_F(RecordingClientLiveTest, StopWithNothingRecordedNeverAnswersAnEarlierRecording) {
  // An earlier fallback recording leaves its audio in the fixed fallback file.
  input.failOpen = AudioCaptureError{AudioCaptureError::Code::serverUnavailable, "engine broken"};
  ASSERT_TRUE(service().startRecording());
  auto earlier = stop();
  ASSERT_TRUE(earlier);
  EXPECT_TRUE(earlier->filename().string().starts_with("kiv-recording-"));
  EXPECT_EQ(readWavSamples(*earlier), std::vector<float>(160, 0.25f));

  // The fixed file still holds the 160 samples of the earlier recording, so a stop that merely
  // copied whatever is there would answer them again. The missing session has to decide, not the
  // file.
  auto idle = stop();
  ASSERT_FALSE(idle);
  EXPECT_EQ(idle.error().code, RecordingError::Code::nothingRecorded);
  EXPECT_EQ(log.countContaining("stopRecording() called while recorder was idle"), 1);
}

TEST_F(RecordingClientLiveTest, FailingEngineFallsBackAndFailingBothIsReported) {
  // Set before the first service() call, which copies the environment.
  environment.selectInputDevice = []() -> std::expected<std::optional<std::string>, std::string> {
    return std::string("usb-mic");
  };
  input.failOpen = AudioCaptureError{AudioCaptureError::Code::noSource, "no input source"};
  ASSERT_TRUE(service().startRecording());
  const auto lines = log.records();
  const auto failed = std::ranges::find_if(lines, [](auto& r) { return r.message.starts_with("Failed to start capture engine"); });
  const auto started = std::ranges::find_if(lines, [](auto& r) { return r.message.find("backend=recorder-fallback") != std::string::npos; });
  ASSERT_NE(failed, lines.end());
  ASSERT_NE(started, lines.end());
  // Both iterators point into the one copy of the log, so their order is the order of the
  // messages.
  EXPECT_LT(failed, started) << "the failure is logged before the fallback start";
  EXPECT_TRUE(eventually([&] { return service().liveSamples().has_value(); }));
  ASSERT_TRUE(stop());
  EXPECT_EQ(recorders.prepared, 2) << "prepared at the start, and again for the next session";

  // The stream still fails to open, so now both back ends fail. The fake notes the source of the
  // refused attempt too, hence two entries in the last check.
  recorders.refuseToRecord = true;
  auto refused = service().startRecording();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, RecordingError::Code::captureUnavailable);
  EXPECT_EQ(service().liveSamples(), std::nullopt);
  EXPECT_EQ(stop().error().code, RecordingError::Code::nothingRecorded);
  // The fallback records from the chosen microphone by name, not from whatever the default is by then.
  EXPECT_EQ(recorders.recordedSources, (std::vector<std::optional<std::string>>{"usb-mic", "usb-mic"}));
}

TEST_F(RecordingClientLiveTest, UnauthorisedStartChangesNothing) {
  int quieted = 0;
  environment.quietOtherAudio = [&] {
    ++quieted;
    return MediaRestore{};
  };
  authorized = false;
  auto refused = service().startRecording();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, RecordingError::Code::microphoneNotAuthorized);
  // No stream was even tried: permission is checked before the capture engine is touched.
  EXPECT_EQ(input.opened(), 0);
  service().liveSamples();  // runs after any job the start could have posted
  EXPECT_EQ(quieted, 0);
}

TEST_F(RecordingClientLiveTest, MediaIsRestoredAtStopInReverseOrderAndAtCleanup) {
  std::mutex calls;
  std::vector<std::string> order;
  int session = 0;
  environment.quietOtherAudio = [&] {
    // Each restore holds its own number by value, so the list shows which session's change was
    // undone and when.
    const int n = ++session;
    return MediaRestore([&, n] {
      std::lock_guard lock(calls);
      order.push_back("restore " + std::to_string(n));
    });
  };
  ASSERT_TRUE(service().startRecording());
  ASSERT_TRUE(service().startRecording());  // replaces the first recording; both changed other audio
  ASSERT_TRUE(stop());
  ASSERT_TRUE(eventually([&] {
    std::lock_guard lock(calls);
    return order.size() == 2;
  }));
  // The later change goes first because it was made on top of the earlier one. If the first
  // session lowers a volume from 100 to 20 and the second finds it at 20, undoing 2 and then 1
  // ends at 100; the other way round it would stay at 20.
  EXPECT_EQ(order, (std::vector<std::string>{"restore 2", "restore 1"}));

  ASSERT_TRUE(service().startRecording());
  // Waits behind the media job on the serial executor. Without this, cleanup could come before
  // other audio was quieted, and there would be nothing to restore.
  service().liveSamples();  // the media job has run
  service().cleanup();
  std::lock_guard lock(calls);
  // Checked without polling: the restore has to be done by the time cleanup returns, as the
  // application may end right after it.
  EXPECT_EQ(order.back(), "restore 3") << "quitting while recording puts other audio back";
}

TEST_F(RecordingClientLiveTest, KeepWarmPreRollAndStandardModeStartsEmpty) {
  superFast = true;
  service().warmUpRecorder();
  EXPECT_TRUE(service().isCaptureEngineRunning());
  // One second is more than the pre-roll keeps: of these 16000 samples a start takes the last 0.45
  // s, which is 7200.
  input.deliverConstant(0.5f, 1.0);
  ASSERT_TRUE(service().startRecording());
  EXPECT_EQ(service().liveSamples(), std::vector<float>(7200, 0.5f)) << "0.45 s from before the start, at once";
  EXPECT_EQ(input.expedited(), 1) << "the recording's first buffer is the stream's next block";
  ASSERT_TRUE(stop());
  EXPECT_TRUE(service().isCaptureEngineRunning()) << "super-fast mode keeps the engine between recordings";

  superFast = false;
  // The mode is read anew at each operation, so the changed flag shows its effect here, not when
  // it is set.
  service().warmUpRecorder();
  EXPECT_FALSE(service().isCaptureEngineRunning()) << "warm-up in standard mode stops the warm engine";
  ASSERT_TRUE(service().startRecording());
  EXPECT_EQ(service().liveSamples(), std::vector<float>{});
  EXPECT_EQ(input.expedited(), 2) << "also in a stream opened for the recording";
}

TEST_F(RecordingClientLiveTest, LiveSamplesEqualTheFileAfterEveryBufferAndAcrossTheStop) {
  // Consecutive values, so that a lost, repeated or reordered sample shows wherever it happens.
  std::vector<float> signal;
  // Each sample is its position in the whole signal times 0.00001. `signal` grows only after the
  // loop, so its size is a fixed base for the block. The test delivers 43504 samples in all, so
  // the values stay below 0.44 and none is clipped in the file.
  auto deliverNext = [&](std::size_t frames) {
    std::vector<float> block(frames);
    for (float& s : block) s = static_cast<float>(signal.size() + (&s - block.data())) * 1e-5f;
    signal.insert(signal.end(), block.begin(), block.end());
    input.deliver(std::move(block));
  };
  // Waits until the capture queue has taken every buffer handed over so far.
  auto settle = [&] { (void)service().firstCapturedBufferLatency(); };
  // Finds the right file only while the folder holds a single capture recording, as it does
  // throughout the loop below.
  auto captureFile = [&] {
    for (const auto& entry : fs::directory_iterator(folder.path()))
      if (isCaptureFile(entry.path())) return entry.path();
    return fs::path();
  };

  superFast = true;
  service().warmUpRecorder();
  // 16000 samples in blocks of 1000, so the pre-roll of 7200 starts at sample 8800, inside the
  // ninth block: it has to be cut by samples, not by whole buffers.
  for (int i = 0; i < 16; ++i) deliverNext(1000);
  settle();
  ASSERT_TRUE(service().startRecording());
  std::vector<float> expected(signal.end() - 7200, signal.end());  // the pre-roll
  // Lengths just below, at and just above 160 and 2048, next to very short and very long ones, so
  // that a slip at the edge of a block would show.
  for (std::size_t frames : {1, 159, 160, 161, 2047, 2048, 2049, 4099, 3, 16000}) {
    deliverNext(frames);
    expected.insert(expected.end(), signal.end() - static_cast<std::ptrdiff_t>(frames), signal.end());
    settle();
    const auto live = service().liveSamples();
    ASSERT_TRUE(live);
    ASSERT_EQ(*live, expected) << "after a buffer of " << frames << " frames";
    // The file is read while it is still being recorded, so its header and samples have to be up
    // to date after each buffer.
    ASSERT_EQ(*live, readWavSamples(captureFile()).value_or(std::vector<float>{})) << "the file, sample for sample";
  }
  const auto beforeStop = service().liveSamples();
  deliverNext(777);  // still in flight when the stop begins: it belongs to this recording
  expected.insert(expected.end(), signal.end() - 777, signal.end());
  auto file = stop();
  ASSERT_TRUE(file);
  const auto written = readWavSamples(*file).value_or(std::vector<float>{});
  EXPECT_EQ(written, expected);
  ASSERT_TRUE(beforeStop);
  // What was shown live before the stop has to be the beginning of the final file: the stop may
  // only append.
  EXPECT_TRUE(std::ranges::equal(*beforeStop, std::span(written).first(beforeStop->size())));
  EXPECT_EQ(service().liveSamples(), std::nullopt);

  // Super-fast mode is still on, so this start could take a pre-roll. All audio so far belongs to
  // the stopped recording and none has come since, so it has to start empty.
  ASSERT_TRUE(service().startRecording());
  EXPECT_EQ(service().liveSamples(), std::vector<float>{}) << "the next recording holds none of the last one's samples";
}

TEST_F(RecordingClientLiveTest, EnvironmentEventsAreDebouncedAndHeldBackWhileRecording) {
  superFast = true;
  service().warmUpRecorder();
  ASSERT_EQ(input.opened(), 1);
  // Three events within one debounce. Only one wait may be left pending, and the last reason is
  // the one reported.
  environmentEvent("capture-device-disconnected");
  environmentEvent("default-input-changed");
  environmentEvent("audio-devices-changed");
  service().getAvailableInputDevices();  // the three events have reached the service
  waitForSleepers(1);
  clock.advance(250ms);
  ASSERT_TRUE(eventually([&] { return input.opened() == 2; }));
  // Runs behind the job that reopened the stream, so that job's log lines are complete before they
  // are counted.
  service().getAvailableInputDevices();
  EXPECT_EQ(log.countContaining("Capture environment changed reason=audio-devices-changed"), 1);
  EXPECT_EQ(log.countContaining("Capture environment changed"), 1) << "one handling for the burst";

  ASSERT_TRUE(service().startRecording());
  environmentEvent("default-input-changed");
  service().getAvailableInputDevices();
  waitForSleepers(1);
  clock.advance(250ms);
  ASSERT_TRUE(eventually([&] { return log.countContaining("Deferring capture restart") == 1; }));
  EXPECT_EQ(input.opened(), 2) << "the recording is not touched";
  ASSERT_TRUE(stop());
  // The held-back event is handled within the stop itself, under its old reason with "deferred-"
  // in front, so no polling or clock step is needed here.
  EXPECT_EQ(log.countContaining("Capture environment changed reason=deferred-default-input-changed"), 1);
  EXPECT_EQ(input.opened(), 3);
}

// A service that watches the environment only once asked (as the application's does once its hotkey is
// live) still sees a change made before that: capture armed on a device that is no longer the default
// moves to the new default; capture armed on the default of now is left as it is.
TEST_F(RecordingClientLiveTest, AWatchThatBeginsLateCatchesUpWithAChangeMadeBeforeIt) {
  watch = RecordingClientLive::EnvironmentWatch::whenAsked;
  std::mutex deviceMutex;
  std::string device = "mic-a";
  // Called on the service's executor while the test's thread changes `device`, hence the lock.
  environment.selectInputDevice = [&]() -> std::expected<std::optional<std::string>, std::string> {
    std::lock_guard lock(deviceMutex);
    return device;
  };
  superFast = true;
  service().warmUpRecorder();
  ASSERT_EQ(input.openedSources(), (std::vector<std::optional<std::string>>{"mic-a"}));
  {
    std::lock_guard lock(mutex);
    EXPECT_FALSE(environmentChanged) << "not watched until asked";
  }
  {
    std::lock_guard lock(deviceMutex);
    device = "mic-b";  // the user picks another microphone before the watch begins
  }
  service().watchEnvironment();
  service().getAvailableInputDevices();  // after the job watchEnvironment started
  // The clock has not been moved: catching up is not debounced, unlike the event sent below.
  EXPECT_EQ(input.openedSources(), (std::vector<std::optional<std::string>>{"mic-a", "mic-b"}));
  EXPECT_TRUE(input.isOpen());

  // Watching: later events are handled as ever. Asking again changes nothing.
  service().watchEnvironment();
  environmentEvent("default-input-changed");
  service().getAvailableInputDevices();
  waitForSleepers(1);
  clock.advance(250ms);
  // The stream is opened a third time although the default is still mic-b: a reported change
  // restarts capture even on the same device, while the catching up leaves a matching one alone.
  ASSERT_TRUE(eventually([&] { return input.opened() == 3; }));
  // The second watchEnvironment() added no further observers, which would have handled each event
  // twice.
  EXPECT_EQ(log.countContaining("Installed recording environment observers"), 1);
}

TEST_F(RecordingClientLiveTest, AWatchThatBeginsLateLeavesCaptureOnTheDefaultOfNowAlone) {
  watch = RecordingClientLive::EnvironmentWatch::whenAsked;
  superFast = true;
  service().warmUpRecorder();
  service().watchEnvironment();
  service().getAvailableInputDevices();
  // Still the stream of the warm-up: the device chosen now equals the one capture was armed on, so
  // nothing is reopened.
  EXPECT_EQ(input.opened(), 1);
  EXPECT_TRUE(input.isOpen());
  EXPECT_EQ(log.countContaining("Restarting capture engine"), 0);
}

TEST_F(RecordingClientLiveTest, EngineInterruptedWhileWarmRestartsAfterTheDebounce) {
  superFast = true;
  service().warmUpRecorder();
  // An interruption of the stream itself takes the same way as a device event: the restart comes
  // only after the 250 ms, not at once.
  input.interrupt();
  service().getAvailableInputDevices();
  waitForSleepers(1);
  clock.advance(250ms);
  ASSERT_TRUE(eventually([&] { return input.opened() == 2; }));
  EXPECT_TRUE(service().isCaptureEngineRunning());
}

TEST_F(RecordingClientLiveTest, CleanupStopsCaptureAndNothingRestartsAfterIt) {
  superFast = true;
  service().warmUpRecorder();
  ASSERT_TRUE(service().startRecording());
  input.deliverConstant(0.5f, 0.1);
  service().cleanup();
  EXPECT_FALSE(input.isOpen());
  EXPECT_EQ(service().liveSamples(), std::nullopt);
  EXPECT_EQ(log.countContaining("RecordingClient cleaned up"), 1);
  {
    std::lock_guard lock(mutex);
    EXPECT_FALSE(environmentChanged) << "the environment is no longer watched";
  }
  // Called directly, as the subscription that would deliver the event is gone. Even a forced
  // change may not begin a debounce now, since its end would open the microphone again.
  service().scheduleEnvironmentChange("system-wake", true);
  service().getAvailableInputDevices();
  EXPECT_EQ(clock.pendingSleepers(), 0u);
  EXPECT_EQ(input.opened(), 1);
}

TEST_F(RecordingClientLiveTest, ACaptureEngineStartEndsAFallbackRecordingItReplaces) {
  superFast = true;
  input.failOpen = AudioCaptureError{AudioCaptureError::Code::serverUnavailable, "not yet"};
  ASSERT_TRUE(service().startRecording());
  // The failed engine start has left the fallback recorder running; the next start finds the
  // engine working and has to end that recording itself, as no stop comes between.
  EXPECT_EQ(recorders.recordingNow, 1);
  input.failOpen.reset();
  ASSERT_TRUE(service().startRecording());
  EXPECT_EQ(recorders.recordingNow, 0) << "the replaced fallback recording stops";
  auto file = stop();
  ASSERT_TRUE(file);
  EXPECT_TRUE(isCaptureFile(*file));
}
