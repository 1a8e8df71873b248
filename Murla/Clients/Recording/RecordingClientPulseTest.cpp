// The recording service end to end against the PulseAudio test server: sound played into the test sink
// is heard on the virtual microphone the service records from.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <future>
#include <filesystem>
#include <mutex>
#include <thread>
#include <unistd.h>

#include "Murla/Clients/Recording/RecordingClientLive.h"
#include "Murla/Platform/AudioCapture/PulseInputStream.h"
#include "TestSupport/Eventually.h"
#include "TestSupport/PulseTestModule.h"
#include "TestSupport/RecordingTestFakes.h"
#include "TestSupport/TemporaryFolder.h"
#include "TestSupport/TestAudio.h"
#include "TestSupport/TestClock.h"
#include "TestSupport/TestStack.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// What the tests check about a finished recording. The zero defaults are also what readWav answers
// for a file it cannot open, so the checks of sample rate and channels fail on such a file.
struct WavFacts {
  int sampleRate = 0;
  int channels = 0;
  bool isFloat = false;
  std::vector<float> samples;
};

WavFacts readWav(const fs::path& path) {
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (!file) return {};
  WavFacts facts{info.samplerate, info.channels, (info.format & SF_FORMAT_SUBMASK) == SF_FORMAT_FLOAT, {}};
  // The samples are interleaved, so the buffer needs frames times channels values, while
  // sf_readf_float counts in frames.
  facts.samples.resize(static_cast<std::size_t>(info.frames * info.channels));
  sf_readf_float(file, facts.samples.data(), info.frames);
  sf_close(file);
  return facts;
}

// The loudest 50 ms of a recording.
double loudestWindow(std::span<const float> samples) {
  double loudest = 0;
  // At 16 kHz, 800 samples are 50 ms, and the windows start 400 apart so that a short sound cut by
  // one window's edge is still covered by the next. Samples at the end that do not fill a window
  // are left out, and with fewer than 800 samples the result is 0.
  for (std::size_t at = 0; at + 800 <= samples.size(); at += 400)
    loudest = std::max(loudest, TestAudio::rms(std::span(samples).subspan(at, 800)));
  return loudest;
}

// Listens to the virtual microphone on its own, to know when played sound has arrived there.
class MicrophoneWatch {
 public:
  // The callback keeps a pointer to this object and writes under the mutex that hears reads under.
  // When the stream cannot be opened, latest_ stays 0 and hears cannot succeed for a positive
  // level.
  MicrophoneWatch() {
    auto opened = PulseInputStream::open(std::nullopt, {[this](AudioInputBuffer&& b) {
                                                          std::lock_guard lock(mutex_);
                                                          latest_ = TestAudio::rms(b.samples);
                                                        },
                                                        [] {}});
    if (opened) stream_ = std::move(*opened);
  }
  bool hears(double level) {
    // Compares with the newest buffer only, not with a maximum, so it tells whether the sound is
    // arriving now.
    return eventually([&] {
      std::lock_guard lock(mutex_);
      return latest_ > level;
    });
  }

 private:
  std::mutex mutex_;
  double latest_ = 0;
  // Declared last so that it is destroyed first: the stream's callback uses the mutex and the
  // level above.
  std::unique_ptr<AudioInputStream> stream_;
};

class RecordingClientPulseTest : public ::testing::Test {
 protected:
  // The service's callbacks read members of this fixture, so it is cleaned up and released before
  // those members are destroyed. It is null when a test ended before make or has already reset it.
  void TearDown() override {
    if (service) service->cleanup();
    service.reset();
  }
  void make(std::function<void(RecordingClientLive::Configuration&)> adjust = {}) {
    RecordingClientLive::Configuration c;
    // Reads the flag at each call, so a test can switch the mode of a service that already exists.
    c.superFastModeEnabled = [this] { return superFast.load(); };
    c.temporaryFolder = [this]() -> std::expected<fs::path, std::string> { return folder.path(); };
    // Applied after the defaults, so a test can replace them as well as add to them.
    if (adjust) adjust(c);
    service = RecordingClientLive::make(std::move(c));
  }

  TemporaryFolder folder{"murla-recording-pulse"};
  std::atomic<bool> superFast{false};
  std::shared_ptr<RecordingClientLive> service;
  CapturedLog log;
};

}  // namespace

TEST_F(RecordingClientPulseTest, SpeechIsRecordedWithLevelsAndSilenceIsSilent) {
  MURLA_REQUIRE_PULSE();
  ASSERT_TRUE(TestAudio::writeSpeech(folder / "speech.wav", "Murla writes down what you say into any window."));
  make();
  std::mutex levelsMutex;
  double loudestLevel = 0;
  auto levels = service->observeAudioLevel([&](const Meter& m) {
    std::lock_guard lock(levelsMutex);
    loudestLevel = std::max(loudestLevel, m.averagePower);
  });

  ASSERT_TRUE(service->startRecording());
  TestAudio::Playback speech(folder / "speech.wav");
  // 8000 samples are half a second at 16 kHz. Waiting for them gives the comparison below a real
  // starting size, and value_or covers the case that there are no live samples.
  ASSERT_TRUE(eventually([&] { return service->liveSamples().value_or(std::vector<float>{}).size() > 8000; }));
  const auto early = service->liveSamples()->size();
  ASSERT_TRUE(speech.wait());
  const auto later = service->liveSamples()->size();
  EXPECT_GT(later, early) << "live samples grow while recording";
  auto file = service->stopRecording();
  ASSERT_TRUE(file) << file.error().message;
  const auto speechWav = readWav(*file);
  EXPECT_EQ(speechWav.sampleRate, 16000);
  EXPECT_EQ(speechWav.channels, 1);
  EXPECT_TRUE(speechWav.isFloat);
  // The stop may still add audio that arrives during its grace period and the converter's tail, so
  // the file can be longer than the live samples read before it, but not shorter.
  EXPECT_GE(speechWav.samples.size(), later);
  EXPECT_GT(TestAudio::rms(speechWav.samples), 0.02) << "speech is well above silence";
  EXPECT_GT(loudestWindow(speechWav.samples), 0.05);
  {
    std::lock_guard lock(levelsMutex);
    EXPECT_GT(loudestLevel, 0.02) << "levels stream while recording";
  }

  // A second recording on the same service with nothing playing: it must get its own file, and
  // none of the speech may carry over into it.
  ASSERT_TRUE(service->startRecording());
  ASSERT_TRUE(eventually([&] { return service->liveSamples().value_or(std::vector<float>{}).size() > 8000; }));
  auto quiet = service->stopRecording();
  ASSERT_TRUE(quiet);
  EXPECT_NE(*quiet, *file);
  EXPECT_LT(loudestWindow(readWav(*quiet).samples), 0.001) << "silence records as silence";
}

TEST_F(RecordingClientPulseTest, KeepWarmRecordingStartsWithAudioFromBeforeTheStart) {
  MURLA_REQUIRE_PULSE();
  // Six seconds, so that the tone is still playing through the waits below and when the recording
  // starts.
  TestAudio::writeTone(folder / "tone.wav", 6.0);
  superFast = true;
  make();
  service->warmUpRecorder();
  ASSERT_TRUE(service->isCaptureEngineRunning());

  // Listens through a stream of its own, so the test learns that the tone has arrived without
  // asking the service it is testing.
  MicrophoneWatch microphone;
  TestAudio::Playback tone(folder / "tone.wav");
  ASSERT_TRUE(microphone.hears(0.2));
  std::this_thread::sleep_for(1s);  // the tone has now been heard for well over 0.45 s

  ASSERT_TRUE(service->startRecording());
  // Read straight after the start, so that nearly all of it has to be audio kept from before. The
  // expected 7200 samples are 0.45 s times 16000.
  const auto atStart = service->liveSamples().value_or(std::vector<float>{});
  ASSERT_GE(atStart.size(), 7200u) << "0.45 s are in the file as soon as the start returns";
  const auto preRoll = std::span(atStart).first(7200);
  // The first 800 samples are the oldest 50 ms. If the pre-roll were padded with silence or only
  // partly filled with the tone, it would show here first.
  EXPECT_GT(TestAudio::rms(preRoll.first(800)), 0.2) << "its oldest audio is the tone, from before the start";
  EXPECT_GT(TestAudio::rms(preRoll), 0.3);
  ASSERT_TRUE(service->stopRecording());
  EXPECT_TRUE(service->isCaptureEngineRunning());

  superFast = false;
  // The changed flag takes effect through this call, which stops the engine that was kept running
  // after the recording.
  service->warmUpRecorder();
  EXPECT_FALSE(service->isCaptureEngineRunning());
  ASSERT_TRUE(service->startRecording());
  // The bound is not zero because some newly captured audio may already have arrived between the
  // start and this read.
  EXPECT_LT(service->liveSamples().value_or(std::vector<float>{}).size(), 7200u)
      << "standard mode: nothing from before the start";
  ASSERT_TRUE(service->stopRecording());
}

TEST_F(RecordingClientPulseTest, FallbackRecorderRecordsWhenTheCaptureEngineCannot) {
  MURLA_REQUIRE_PULSE();
  ASSERT_TRUE(TestAudio::writeSpeech(folder / "speech.wav", "The fallback recorder still hears me."));
  make([](RecordingClientLive::Configuration& c) {
    // Each attempt to open the capture engine's stream fails, which leaves the fallback recorder
    // as the way to get a recording.
    c.openInputStream = [](const std::optional<std::string>&, AudioInputStream::Callbacks) 
        -> std::expected<std::unique_ptr<AudioInputStream>, AudioCaptureError> {
      return std::unexpected(AudioCaptureError{AudioCaptureError::Code::streamFailed, "capture engine broken"});
    };
  });
  // Atomic because the observer may be called on another thread than the one that reads the count.
  std::atomic<int> levels{0};
  auto subscription = service->observeAudioLevel([&](const Meter&) { ++levels; });
  ASSERT_TRUE(service->startRecording());
  EXPECT_EQ(log.countContaining("backend=recorder-fallback"), 1);
  TestAudio::Playback speech(folder / "speech.wav");
  ASSERT_TRUE(speech.wait());
  auto file = service->stopRecording();
  ASSERT_TRUE(file) << file.error().message;
  EXPECT_TRUE(file->filename().string().starts_with("kiv-recording-"));
  const auto wav = readWav(*file);
  EXPECT_EQ(wav.sampleRate, 16000);
  EXPECT_TRUE(wav.isFloat);
  EXPECT_GT(loudestWindow(wav.samples), 0.05);
  EXPECT_GT(levels, 0) << "the fallback recorder's levels reach the same stream";
}

TEST_F(RecordingClientPulseTest, WithTheServerGoneAStartFailsAfterTryingTheFallbackAndNothingHangs) {
  MURLA_REQUIRE_PULSE();
  // This test stops its server, so it uses one of its own and leaves the shared test server
  // running for the other tests.
  TestAudio::PrivatePulseServer server;
  ASSERT_TRUE(server.running());
  // Has to be set before the service is made and warmed up, so that its connections go to the
  // private server.
  TestAudio::ScopedEnvironment address("PULSE_SERVER", server.serverAddress());
  superFast = true;
  make();
  service->warmUpRecorder();
  ASSERT_TRUE(service->isCaptureEngineRunning());

  server.stop();
  // The engine learns of the lost connection asynchronously; starting before that would test a
  // different situation.
  ASSERT_TRUE(eventually([&] { return !service->isCaptureEngineRunning(); }));
  const auto before = std::chrono::steady_clock::now();
  auto started = service->startRecording();
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error().code, RecordingError::Code::captureUnavailable);
  EXPECT_LT(std::chrono::steady_clock::now() - before, 10s);
  EXPECT_EQ(log.countContaining("Failed to start capture engine"), 1);
  EXPECT_EQ(log.countContaining("Recorder NOT primed, calling prepareToRecord() now"), 1) << "the fallback was tried";
  // A failed start must leave no recording behind: there are no live samples, and a stop reports
  // that nothing was recorded.
  EXPECT_EQ(service->liveSamples(), std::nullopt);
  auto stopped = service->stopRecording();
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error().code, RecordingError::Code::nothingRecorded);
}

TEST_F(RecordingClientPulseTest, AStartDuringAStopsGraceWaitMakesThatStopStale) {
  MURLA_REQUIRE_PULSE();
  TestClock clock;  // holds the grace wait open until the test moves on
  make([&](RecordingClientLive::Configuration& c) { c.clock = clock.record(); });
  ASSERT_TRUE(service->startRecording());
  ASSERT_TRUE(eventually([&] { return service->liveSamples().value_or(std::vector<float>{}).size() > 1600; }));
  // This stop blocks in its grace wait until the test clock advances, so it needs a thread of its
  // own.
  auto firstStop = std::async(std::launch::async, [&] { return service->stopRecording(); });
  // One pending sleeper shows that the stop has reached its grace wait. Without this check the
  // second start could come before the stop and would not make it stale.
  ASSERT_TRUE(eventually([&] { return clock.pendingSleepers() == 1; }));
  ASSERT_TRUE(service->startRecording());
  // Longer than the longest grace period of 80 ms, so the wait ends whatever period was estimated.
  clock.advance(100ms);
  auto stale = firstStop.get();
  ASSERT_FALSE(stale);
  EXPECT_EQ(stale.error().code, RecordingError::Code::staleStop);

  // The newer recording goes on: its samples keep growing.
  const auto size = service->liveSamples().value_or(std::vector<float>{}).size();
  // 1600 more samples are another 0.1 s, so the growth cannot be just a last buffer that was on
  // its way when the old stop gave up.
  ASSERT_TRUE(eventually([&] { return service->liveSamples().value_or(std::vector<float>{}).size() > size + 1600; }));
  auto finalStop = std::async(std::launch::async, [&] { return service->stopRecording(); });
  ASSERT_TRUE(eventually([&] { return clock.pendingSleepers() == 1; }));
  clock.advance(100ms);
  auto file = finalStop.get();
  ASSERT_TRUE(file) << file.error().message;
  EXPECT_GT(readWav(*file).samples.size(), size);
}

TEST_F(RecordingClientPulseTest, ARecordingWhoseMicrophoneGoesAwayKeepsWhatItHeardAndNothingOfTheSpeakers) {
  MURLA_REQUIRE_PULSE();
  TestAudio::writeTone(folder / "before.wav", 0.5);
  TestAudio::writeTone(folder / "after.wav", 1.5, 660);
  struct Row {
    const char* name;
    bool superFast;
    bool engineBroken;  // the fallback recorder records
  };
  // The three ways to record: an engine opened for the recording, an engine already running before
  // it, and the fallback recorder.
  for (const Row& row : {Row{"capture engine", false, false}, Row{"keep-warm capture engine", true, false},
                         Row{"fallback recorder", false, true}}) {
    SCOPED_TRACE(row.name);
    superFast = row.superFast;
    make([&](RecordingClientLive::Configuration& c) {
      // As the live environment answers after making the chosen microphone the default.
      c.environment.selectInputDevice = []() -> std::expected<std::optional<std::string>, std::string> {
        return std::string("murla_test_mic");
      };
      if (row.engineBroken)
        c.openInputStream = [](const std::optional<std::string>&, AudioInputStream::Callbacks)
            -> std::expected<std::unique_ptr<AudioInputStream>, AudioCaptureError> {
          return std::unexpected(AudioCaptureError{AudioCaptureError::Code::streamFailed, "capture engine broken"});
        };
    });
    service->warmUpRecorder();
    ASSERT_TRUE(service->startRecording());
    {
      TestAudio::Playback before(folder / "before.wav");
      ASSERT_TRUE(before.wait());
    }
    // Playback ending does not mean that the tone has been recorded. The microphone may only go
    // away once the tone is in the live samples, or the file could lack what is checked below.
    ASSERT_TRUE(eventually([&] { return loudestWindow(service->liveSamples().value_or(std::vector<float>{})) > 0.2; }));
    {
      // The server's default source is now the sink's monitor, where the speakers' sound is.
      WithoutTestMicrophone unplugged;
      ASSERT_TRUE(unplugged.removed());
      TestAudio::Playback after(folder / "after.wav");
      ASSERT_TRUE(after.wait());
      EXPECT_TRUE(eventually([&] { return log.countContaining("the source went away") > 0; })) << "the log says why";

      // The user lets go of the hotkey afterwards: the recording ends as usual, with what the microphone heard.
      auto file = service->stopRecording();
      ASSERT_TRUE(file) << file.error().message;
      const auto samples = readWav(*file).samples;
      // The tone heard by the microphone lasts 0.5 s, at most 8000 samples, and the later one 1.5
      // s, or 24000. The bounds of 1600 and 16000 lie between these with room for the quiet
      // samples near each zero crossing.
      const auto loud = std::ranges::count_if(samples, [](float s) { return std::fabs(s) > 0.1f; });
      EXPECT_GT(loud, 1600) << "the file keeps what the microphone heard";
      EXPECT_LT(loud, 16000) << "and has nothing of the 1.5 s played after it went away";
      EXPECT_FALSE(service->startRecording()) << "no recording from the speakers either";
    }
    service->cleanup();
    service.reset();
    // Cleared after the service is gone, so that a message from this row cannot satisfy the log
    // check of the next.
    log.clear();
  }
}
