/*
 * Drives the capture controller through a fake audio input and checks it by the WAV files it
 * leaves, its levels, its log and its ring buffer count. Each test arms the engine or begins a
 * recording, delivers samples by hand, then reads back the result. Delivered buffers are processed
 * on the controller's own queue, so the fixture's helpers first make a synchronous query that
 * returns once those buffers are done. With the fixture's default format of 16 kHz mono, durations
 * turn into exact sample counts; tests at 48 kHz allow a tolerance where the converter's output is
 * counted.
 */
#include "Murla/Clients/Recording/SuperFastCaptureController.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>

#include "Murla/Clients/Recording/WavSamples.h"
#include "TestSupport/RecordingTestFakes.h"
#include "TestSupport/TemporaryFolder.h"

namespace fs = std::filesystem;

namespace {

class SuperFastCaptureControllerTest : public ::testing::Test {
 protected:
  // A test that needs another format overwrites this before its first arm or begin, because that
  // is when the stream is opened.
  void SetUp() override {
    input.format = {16000, 1};  // a 16 kHz source passes the converter unchanged: exact sample counts
  }
  // Destroys the controller while the members its callbacks write to still exist.
  void TearDown() override { controller_.reset(); }

  // Built on first use and then kept, so one test's calls all act on the same engine, ring buffer
  // and keep-warm flag.
  SuperFastCaptureController& controller() {
    if (!controller_) {
      SuperFastCaptureController::Configuration c;
      c.openStream = input.opener();
      c.meter = [this](const Meter& m) {
        std::lock_guard lock(metersMutex);
        meters.push_back(m);
      };
      c.onEngineConfigurationChange = [this] { ++configurationChanges; };
      controller_ = std::make_unique<SuperFastCaptureController>(std::move(c));
    }
    return *controller_;
  }
  fs::path file(const std::string& name) const { return folder_ / name; }
  // An unreadable file also comes back as an empty list, so an empty result alone does not prove
  // that the file exists.
  std::vector<float> samplesOf(const fs::path& path) {
    controller().hasActiveRecording();  // waits until every delivered buffer is processed
    return readWavSamples(path).value_or(std::vector<float>{});
  }
  std::size_t meterCount() {
    // Wait before taking the lock: the meter callback needs the same mutex on the processing
    // queue, so holding it during this query could deadlock.
    controller().hasActiveRecording();
    std::lock_guard lock(metersMutex);
    return meters.size();
  }

  FakeAudioInput input;
  std::mutex metersMutex;
  std::vector<Meter> meters;
  // Atomic because the callback arrives on the stream's audio thread while the test reads the
  // count.
  std::atomic<int> configurationChanges{0};
  CapturedLog log;

 private:
  TemporaryFolder folder_{"murla-capture-test"};
  std::unique_ptr<SuperFastCaptureController> controller_;
};

const auto now = [] { return std::chrono::steady_clock::now(); };

}  // namespace

TEST_F(SuperFastCaptureControllerTest, SuperFastRecordingStartsWithTheWarmAudioItHas) {
  ASSERT_TRUE(controller().arm("warmUpRecorder", true));
  input.deliverConstant(0.5f, 0.2);  // 3,200 samples: less than the 0.45 s asked for
  ASSERT_TRUE(controller().beginRecording(file("a.wav"), now(), CaptureRecordingMode::superFast));
  const auto preRoll = samplesOf(file("a.wav"));
  EXPECT_EQ(preRoll, std::vector<float>(3200, 0.5f));
  // 3,200 samples at 16 kHz are 0.200 s, so the log tells what was found apart from what was asked
  // for.
  EXPECT_EQ(log.countContaining("prepended=0.200s requestedPreRoll=0.450s"), 1);

  input.deliverConstant(0.25f, 0.1);
  EXPECT_EQ(meterCount(), 1u) << "one level per buffer while recording";
  EXPECT_EQ(controller().finishRecording(true), file("a.wav"));
  auto all = samplesOf(file("a.wav"));
  ASSERT_EQ(all.size(), 3200u + 1600u);
  EXPECT_EQ(all.back(), 0.25f);
  EXPECT_EQ(controller().ringBufferSampleCount(), 0u) << "the next pre-roll holds nothing from before this stop";
  EXPECT_TRUE(controller().isEngineRunning());
}

TEST_F(SuperFastCaptureControllerTest, FullRingGivesExactlyThePreRollAndAStandardRecordingNone) {
  ASSERT_TRUE(controller().arm("warmUpRecorder", true));
  // 1.5 s is 24,000 samples, more than the 16,000 the ring holds; the pre-roll is still cut to
  // 0.45 x 16,000 = 7,200.
  input.deliverConstant(0.5f, 1.5);
  ASSERT_TRUE(controller().beginRecording(file("warm.wav"), now(), CaptureRecordingMode::superFast));
  EXPECT_EQ(samplesOf(file("warm.wav")).size(), 7200u);
  // Passing false leaves the ring alone, so the empty file below results from starting in standard
  // mode and not from this call.
  EXPECT_EQ(controller().finishRecording(false), file("warm.wav"));

  ASSERT_TRUE(controller().beginRecording(file("standard.wav"), now(), CaptureRecordingMode::standard));
  EXPECT_TRUE(samplesOf(file("standard.wav")).empty());
  EXPECT_EQ(log.countContaining("prepended=0.000s requestedPreRoll=0.000s"), 1);
  input.deliver(std::vector<float>(512, 0.125f));
  EXPECT_EQ(samplesOf(file("standard.wav")), std::vector<float>(512, 0.125f))
      << "the file starts with the first buffer after the start";
}

TEST_F(SuperFastCaptureControllerTest, ArmingARunningEngineOnlySwitchesKeepWarm) {
  ASSERT_TRUE(controller().arm("one", false));
  input.deliverConstant(0.5f, 0.1);
  EXPECT_EQ(controller().ringBufferSampleCount(), 0u) << "armed without keep-warm: buffers are discarded";
  ASSERT_TRUE(controller().arm("two", true));
  EXPECT_EQ(input.opened(), 1);
  input.deliverConstant(0.5f, 0.1);
  // ringBufferSampleCount reads the ring without going through the processing queue, so the
  // delivered buffer has to be waited for first.
  controller().hasActiveRecording();
  EXPECT_EQ(controller().ringBufferSampleCount(), 1600u);
  ASSERT_TRUE(controller().arm("three", false));
  EXPECT_EQ(controller().ringBufferSampleCount(), 0u) << "switching keep-warm off empties the ring";
  EXPECT_EQ(input.opened(), 1);
}

TEST_F(SuperFastCaptureControllerTest, KeepWarmOffDuringARecordingLeavesTheRing) {
  ASSERT_TRUE(controller().arm("warm", true));
  input.deliverConstant(0.5f, 0.5);
  ASSERT_TRUE(controller().beginRecording(file("r.wav"), now(), CaptureRecordingMode::superFast));
  ASSERT_TRUE(controller().arm("cool", false));
  // All 8,000 samples of the 0.5 s are still there, not 800: taking the 7,200 samples of pre-roll
  // copies them without removing them from the ring.
  EXPECT_EQ(controller().ringBufferSampleCount(), 8000u);
}

TEST_F(SuperFastCaptureControllerTest, FinishWithoutRecordingAnswersNothingButStillClearsTheRing) {
  ASSERT_TRUE(controller().arm("warm", true));
  input.deliverConstant(0.5f, 0.3);
  EXPECT_EQ(controller().finishRecording(false), std::nullopt);
  EXPECT_EQ(controller().ringBufferSampleCount(), 4800u);
  // The ring is cleared even with no recording open, so the flag works independently of the
  // answer.
  EXPECT_EQ(controller().finishRecording(true), std::nullopt);
  EXPECT_EQ(controller().ringBufferSampleCount(), 0u);
  EXPECT_EQ(meterCount(), 0u) << "no level outside a recording";
}

TEST_F(SuperFastCaptureControllerTest, StopDropsTheRecordingButKeepsWhatWasWritten) {
  // No arm call is needed before this, as beginning a recording starts the engine itself.
  ASSERT_TRUE(controller().beginRecording(file("s.wav"), now(), CaptureRecordingMode::standard));
  input.deliverConstant(0.5f, 0.1);
  controller().stop("test");
  EXPECT_FALSE(controller().hasActiveRecording());
  EXPECT_EQ(controller().finishRecording(false), std::nullopt);
  EXPECT_EQ(readWavSamples(file("s.wav"))->size(), 1600u);
  EXPECT_FALSE(input.isOpen());
  const auto estimate = controller().makeStopTimingEstimate();
  // With the timing windows emptied the estimate falls back to fixed values, although a buffer was
  // captured before the stop.
  EXPECT_EQ(estimate, (StopTimingEstimate{0.05, 0, 0})) << "measurements start afresh";
}

TEST_F(SuperFastCaptureControllerTest, GracePeriodFollowsTheMeasuredBuffers) {
  input.format = {48000, 1};
  ASSERT_TRUE(controller().arm("warm", true));
  input.deliverConstant(0.0f, 0.5);  // 2,048-frame buffers, 42.7 ms apart
  const auto estimate = controller().makeStopTimingEstimate();
  EXPECT_NEAR(estimate.bufferDuration, 2048.0 / 48000.0, 1e-9);
  // The expected grace period lies about 8 ms above the 42.7 ms buffer duration.
  EXPECT_NEAR(estimate.gracePeriod, 0.0507, 0.0001);
}

TEST_F(SuperFastCaptureControllerTest, TwoChannelInputRecordsTheFirstChannelAt16kHz) {
  input.format = {48000, 2};
  ASSERT_TRUE(controller().beginRecording(file("stereo.wav"), now(), CaptureRecordingMode::standard));
  std::vector<float> frames;
  for (int i = 0; i < 48000; ++i) {
    frames.push_back(0.5f);   // left
    frames.push_back(-0.9f);  // right: ignored, not mixed in
  }
  // Samples are interleaved, so these 96,000 values are 48,000 frames, or one second, handed over
  // as a single buffer.
  input.deliver(frames);
  // Finishing comes before reading because the converter still holds back its last samples until
  // then; the count would otherwise fall short of 16,000.
  controller().finishRecording(false);
  const auto samples = samplesOf(file("stereo.wav"));
  EXPECT_NEAR(static_cast<double>(samples.size()), 16000.0, 2.0) << "one second at 16 kHz, the converter's tail included";
  // Past the filter's start-up, every sample is the left channel's value.
  for (std::size_t i = 200; i + 200 < samples.size(); ++i) ASSERT_NEAR(samples[i], 0.5f, 0.01f) << "at " << i;
}

TEST_F(SuperFastCaptureControllerTest, AFreshStreamsFirstBlockIsTheRecordingsFirstBufferBeforeTheConverterAnswers) {
  // A stream opened for the recording at 48 kHz: the converter gives nothing for its first few tens of
  // milliseconds, but the recording has its first buffer, and a level, with the first captured block.
  input.format = {48000, 2};
  ASSERT_TRUE(controller().beginRecording(file("fresh.wav"), now(), CaptureRecordingMode::standard));
  std::vector<float> block;
  for (int i = 0; i < 120; ++i) block.insert(block.end(), {0.5f, -0.9f});  // 2.5 ms
  input.deliver(block);
  // The level must come from the captured block itself, since waiting for converted samples would
  // leave the count at 0 here.
  ASSERT_EQ(meterCount(), 1u);
  EXPECT_TRUE(controller().firstBufferLatency());
  {
    std::lock_guard lock(metersMutex);
    EXPECT_EQ(meters[0], (Meter{0.5, 0.5})) << "the first channel, as captured";
  }
  // With the first block this makes 41 blocks of 120 frames; each gives 120 / 3 = 40 samples at 16
  // kHz, hence about 1,640 in the file.
  for (int i = 0; i < 40; ++i) input.deliver(block);
  controller().finishRecording(false);
  EXPECT_NEAR(static_cast<double>(samplesOf(file("fresh.wav")).size()), 41 * 40.0, 2.0) << "nothing is lost";
}

TEST_F(SuperFastCaptureControllerTest, InterruptedStreamIsReportedAndRebuiltByTheNextArm) {
  ASSERT_TRUE(controller().arm("warm", true));
  // The interrupted engine no longer counts as running, which is why the next arm opens a second
  // stream instead of only setting the flag.
  input.interrupt();
  EXPECT_EQ(configurationChanges, 1);
  EXPECT_FALSE(controller().isEngineRunning());
  ASSERT_TRUE(controller().arm("again", true));
  EXPECT_EQ(input.opened(), 2);
  EXPECT_TRUE(controller().isEngineRunning());
}

TEST_F(SuperFastCaptureControllerTest, FailuresToStartLeaveNoEngine) {
  // The stream itself opens here and the converter fails afterwards, so arm has to close the
  // stream again before it answers the error.
  input.format = {0, 1};  // no converter can be made for this
  auto noConverter = controller().arm("bad", true);
  ASSERT_FALSE(noConverter);
  EXPECT_EQ(noConverter.error().code, -1);
  EXPECT_EQ(noConverter.error().message, "Unable to create the capture engine audio converter.");
  EXPECT_FALSE(input.isOpen());

  input.failOpen = AudioCaptureError{AudioCaptureError::Code::serverUnavailable, "Connection refused"};
  auto noServer = controller().beginRecording(file("x.wav"), now(), CaptureRecordingMode::standard);
  ASSERT_FALSE(noServer);
  EXPECT_EQ(noServer.error().domain, "SuperFastCapture");
  EXPECT_FALSE(controller().hasActiveRecording());
  // Arming comes before the file is opened, so a failed start leaves no empty file behind.
  EXPECT_FALSE(fs::exists(file("x.wav")));

  input.failOpen.reset();
  // A valid format is needed again, or arming would fail before the missing folder is ever
  // reached.
  input.format = {16000, 1};
  auto noFile = controller().beginRecording(file("missing-folder/x.wav"), now(), CaptureRecordingMode::standard);
  EXPECT_FALSE(noFile);
  EXPECT_FALSE(controller().hasActiveRecording());
  EXPECT_TRUE(controller().isEngineRunning()) << "a file that cannot be created leaves the engine armed";
}
