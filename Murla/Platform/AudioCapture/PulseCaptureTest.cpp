// The capture stream and the fallback recorder against the PulseAudio test server.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <mutex>
#include <numbers>
#include <thread>
#include <unistd.h>

#include "Murla/Platform/AudioCapture/PulseInputStream.h"
#include "Murla/Platform/AudioCapture/PulseSimpleRecorder.h"
#include "Murla/Platform/AudioCapture/SoxrResampler.h"
#include "Murla/Platform/AudioFile/AudioFileReader.h"
#include "TestSupport/PulseTestModule.h"
#include "TestSupport/TemporaryFolder.h"
#include "TestSupport/TestAudio.h"
#include "TestSupport/TestStack.h"
#include "TestSupport/Eventually.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Collects what a stream delivers.
struct Collected {
  // Guards the plain fields below, because the callbacks run on the stream's loop thread while the
  // test reads from its own.
  std::mutex mutex;
  std::vector<float> firstChannel;
  std::size_t buffers = 0;
  std::size_t largestBuffer = 0;
  AudioInputFormat format;
  // Atomic rather than guarded, so tests can poll it without taking the mutex.
  std::atomic<int> interruptions{0};

  // The lambdas hold a pointer to this object, so it must outlive the stream. The tests declare it
  // before the stream, which therefore closes first.
  AudioInputStream::Callbacks callbacks() {
    return {[this](AudioInputBuffer&& b) {
              std::lock_guard lock(mutex);
              ++buffers;
              largestBuffer = std::max(largestBuffer, b.frameCount());
              format = b.format;
              // Samples are interleaved, so frame i of channel 0 sits at i times the channel
              // count: with two channels, indices 0, 2, 4 and so on.
              for (std::size_t i = 0; i < b.frameCount(); ++i)
                firstChannel.push_back(b.samples[i * static_cast<std::size_t>(b.format.channels)]);
            },
            [this] { ++interruptions; }};
  }
  std::size_t frames() {
    std::lock_guard lock(mutex);
    return firstChannel.size();
  }
  // Measures only the newest frames, so earlier silence or sound does not dilute the result.
  // Asking for more than has arrived uses what there is.
  double rmsOfLast(std::size_t count) {
    std::lock_guard lock(mutex);
    const std::size_t n = std::min(count, firstChannel.size());
    return TestAudio::rms(std::span(firstChannel).last(n));
  }
};

class PulseCaptureTest : public ::testing::Test {
 protected:
  TemporaryFolder folder{"murla-pulse-capture"};
};

}  // namespace

TEST_F(PulseCaptureTest, StreamDeliversTheDefaultSourceInItsOwnFormat) {
  MURLA_REQUIRE_PULSE();
  TestAudio::writeTone(folder / "tone.wav", 3.0);
  Collected got;
  auto stream = PulseInputStream::open(std::nullopt, got.callbacks());
  ASSERT_TRUE(stream) << stream.error().message;
  EXPECT_EQ((*stream)->sourceName(), "murla_test_mic");
  EXPECT_EQ((*stream)->format(), (AudioInputFormat{44100, 2}));
  EXPECT_TRUE((*stream)->isRunning());
  // 4,410 frames are a tenth of a second at 44,100 Hz, the same window the level checks below use.
  ASSERT_TRUE(eventually([&] { return got.frames() > 4410; })) << "buffers arrive";
  EXPECT_LT(got.rmsOfLast(4410), 0.01) << "nothing plays yet";

  TestAudio::Playback tone(folder / "tone.wav");
  ASSERT_TRUE(eventually([&] { return got.rmsOfLast(4410) > 0.2; })) << "a 0.5 sine has an RMS of 0.35";
  std::lock_guard lock(got.mutex);
  // A buffer is handed over as soon as it reaches 2,048 frames, so it exceeds that by less than
  // one server block. Twice the target leaves room for that overshoot.
  EXPECT_LE(got.largestBuffer, 4096u) << "buffers of about 2,048 frames";
  EXPECT_EQ(got.interruptions, 0);
}

TEST_F(PulseCaptureTest, AnExpeditedBufferIsTheServersNextBlockNotAGatheredBuffer) {
  MURLA_REQUIRE_PULSE();
  // The test server sends blocks of a few milliseconds; the stream gathers them into buffers of at least
  // 2,048 frames, unless asked for the next one at once (here right after a buffer, so it is one block).
  std::mutex mutex;
  std::vector<std::size_t> sizes;
  // Stays null until open() has returned. Buffers may arrive before that, and the callback then
  // has no stream to ask.
  AudioInputStream* opened = nullptr;
  std::optional<std::size_t> expedited;  // the index of the expedited buffer
  AudioInputStream::Callbacks callbacks{[&](AudioInputBuffer&& b) {
                                          std::lock_guard lock(mutex);
                                          sizes.push_back(b.frameCount());
                                          // Asks once, from inside the callback, when the stream
                                          // has just emptied its gathered samples. On the second
                                          // buffer sizes.size() is 2, which is also the index of
                                          // the next buffer, the expedited one.
                                          if (opened && !expedited && sizes.size() >= 2) {
                                            expedited = sizes.size();
                                            opened->expediteNextBuffer();
                                          }
                                        },
                                        [] {}};
  auto stream = PulseInputStream::open(std::nullopt, std::move(callbacks));
  ASSERT_TRUE(stream) << stream.error().message;
  {
    // The callback reads this pointer under the same mutex on the loop thread, so it is published
    // under the lock.
    std::lock_guard lock(mutex);
    opened = stream->get();
  }
  // Waits for at least one buffer beyond the expedited one: with index 2 that means four sizes, so
  // the loop below also checks that gathering resumes afterwards.
  ASSERT_TRUE(eventually([&] {
    std::lock_guard lock(mutex);
    return expedited && sizes.size() > *expedited + 1;
  }));
  // Closing joins the loop thread, so from here on sizes and expedited can be read without the
  // mutex.
  stream->reset();
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    if (i == *expedited) EXPECT_LT(sizes[i], 2048u) << "the expedited buffer waits for nothing more";
    else EXPECT_GE(sizes[i], 2048u) << "buffer " << i;
  }
}

TEST_F(PulseCaptureTest, MissingSourceAndMissingServerFailAtOnce) {
  MURLA_REQUIRE_PULSE();
  Collected got;
  auto noSource = PulseInputStream::open(std::string("no_such_source"), got.callbacks());
  ASSERT_FALSE(noSource);
  EXPECT_EQ(noSource.error().code, AudioCaptureError::Code::noSource);

  // Points the client at a socket path inside the empty test folder, where no server listens.
  TestAudio::ScopedEnvironment gone("PULSE_SERVER", "unix:" + (folder / "no-server").string());
  const auto before = std::chrono::steady_clock::now();
  auto noServer = PulseInputStream::open(std::nullopt, got.callbacks());
  ASSERT_FALSE(noServer);
  EXPECT_EQ(noServer.error().code, AudioCaptureError::Code::serverUnavailable);
  // The bound is below the stream's default timeout of 3 s, so an open that merely waited for its
  // deadline would fail here.
  EXPECT_LT(std::chrono::steady_clock::now() - before, 2s) << "no waiting for a server that is not there";

  auto recorder = PulseSimpleRecorder::create(folder / "fallback.wav");
  ASSERT_TRUE(recorder);
  // Preparing touches only the file, so it succeeds without a server; the failure has to come from
  // record().
  ASSERT_TRUE((*recorder)->prepareToRecord());
  EXPECT_FALSE((*recorder)->record(std::nullopt));
  EXPECT_FALSE((*recorder)->isRecording());
}

TEST_F(PulseCaptureTest, ServerThatGoesAwayInterruptsTheStream) {
  MURLA_REQUIRE_PULSE();
  // A server of its own, so that stopping it leaves the shared test server running for the other
  // tests.
  TestAudio::PrivatePulseServer server;
  ASSERT_TRUE(server.running());
  TestAudio::ScopedEnvironment address("PULSE_SERVER", server.serverAddress());
  Collected got;
  auto stream = PulseInputStream::open(std::nullopt, got.callbacks());
  ASSERT_TRUE(stream) << stream.error().message;
  EXPECT_EQ((*stream)->sourceName(), "private_mic");
  server.stop();
  // Losing the server can fail both the context and the stream, yet the owner must hear of it
  // once. The stream ensures this by clearing its running flag with an exchange before it calls
  // back.
  ASSERT_TRUE(eventually([&] { return got.interruptions == 1; }));
  EXPECT_FALSE((*stream)->isRunning());
  stream->reset();  // closing after the server is gone neither hangs nor crashes
}

TEST_F(PulseCaptureTest, FallbackRecorderWritesSixteenKilohertzMonoFloat) {
  MURLA_REQUIRE_PULSE();
  TestAudio::writeTone(folder / "tone.wav", 3.0);
  auto recorder = PulseSimpleRecorder::create(folder / "recording.wav");
  ASSERT_TRUE(recorder);
  TestAudio::Playback tone(folder / "tone.wav");
  ASSERT_TRUE((*recorder)->record(std::nullopt));
  EXPECT_TRUE((*recorder)->isRecording());
  ASSERT_TRUE(eventually([&] { return (*recorder)->currentLevel().rms > 0.2f; }));
  std::this_thread::sleep_for(300ms);  // some tone in the file (not a timing assertion)
  (*recorder)->stop();
  EXPECT_FALSE((*recorder)->isRecording());
  auto contents = readAudioFile(folder / "recording.wav");
  ASSERT_TRUE(contents) << contents.error().message();
  EXPECT_EQ(contents->sampleRate, 16000);
  EXPECT_EQ(contents->channels, 1);
  // Lower than the live threshold of 0.2, since the file also holds whatever silence came before
  // the tone was heard.
  EXPECT_GT(TestAudio::rms(contents->samples), 0.1);

  // Recording again starts the file afresh.
  ASSERT_TRUE((*recorder)->prepareToRecord());
  // Preparing truncates the file before any capture, so the earlier recording is already gone
  // here.
  EXPECT_EQ(readAudioFile(folder / "recording.wav")->samples.size(), 0u);
}

TEST_F(PulseCaptureTest, AMicrophoneThatGoesAwayEndsCaptureInsteadOfRecordingTheSpeakers) {
  MURLA_REQUIRE_PULSE();
  TestAudio::writeTone(folder / "before.wav", 0.5);
  TestAudio::writeTone(folder / "after.wav", 1.5, 660);
  Collected got;
  auto stream = PulseInputStream::open(std::nullopt, got.callbacks());
  ASSERT_TRUE(stream) << stream.error().message;
  ASSERT_EQ((*stream)->sourceName(), "murla_test_mic");
  auto recorder = PulseSimpleRecorder::create(folder / "recording.wav");
  ASSERT_TRUE(recorder);
  ASSERT_TRUE((*recorder)->record(std::string("murla_test_mic")));
  {
    TestAudio::Playback before(folder / "before.wav");
    ASSERT_TRUE(before.wait());
  }
  ASSERT_TRUE(eventually([&] { return got.rmsOfLast(4800) > 0.2; })) << "the microphone hears the sink";

  // The server's default source is now the sink's monitor, where the speakers' sound is.
  WithoutTestMicrophone unplugged;
  ASSERT_TRUE(unplugged.removed());
  ASSERT_TRUE(eventually([&] { return got.interruptions == 1; }));
  EXPECT_FALSE((*stream)->isRunning());
  EXPECT_TRUE(eventually([&] { return !(*recorder)->isRecording(); })) << "the fallback recording ends by itself";
  // Taken after the interruption, when the stream has already marked itself lost and discards
  // later blocks.
  const std::size_t framesAtLoss = got.frames();
  TestAudio::Playback after(folder / "after.wav");
  ASSERT_TRUE(after.wait());
  EXPECT_EQ(got.frames(), framesAtLoss) << "nothing is delivered once the source is gone";

  (*recorder)->stop();
  auto contents = readAudioFile(folder / "recording.wav");
  ASSERT_TRUE(contents) << contents.error().message();
  // At 16 kHz, 0.5 s is 8,000 samples, and a sine of amplitude 0.5 exceeds 0.1 for about 87% of
  // them, near 7,000. The later 1.5 s would add about 21,000, well over the upper bound, while the
  // lower bound asks for only a tenth of a second.
  const auto loud = std::ranges::count_if(contents->samples, [](float s) { return std::fabs(s) > 0.1f; });
  EXPECT_GT(loud, 1600) << "the file keeps what the microphone heard";
  EXPECT_LT(loud, 16000) << "and has nothing of the 1.5 s played after it went away";
}

TEST(SoxrResampler, KeepsTheToneAndTheDurationAcrossBuffers) {
  auto resampler = SoxrResampler::create(48000, 16000);
  ASSERT_TRUE(resampler);
  std::vector<float> out;
  // The phase runs on across buffers through buffer * 2000 + i, so a click or lost sample at a
  // seam can come only from the resampler.
  for (int buffer = 0; buffer < 24; ++buffer) {  // 1 s in 2,000-frame buffers
    std::vector<float> in(2000);
    for (int i = 0; i < 2000; ++i)
      in[i] = 0.5f * static_cast<float>(std::sin(2 * std::numbers::pi * 440.0 * (buffer * 2000 + i) / 48000.0));
    ASSERT_TRUE(resampler->process(in, out));
  }
  // The resampler may hold back the tail until told that input has ended; without this the length
  // check could fall short.
  ASSERT_TRUE(resampler->flush(out));
  EXPECT_NEAR(static_cast<double>(out.size()), 16000.0, 2.0);
  int crossings = 0;
  // Counts sign changes away from both ends, where the filter settles. 14,000 samples are 0.875 s,
  // and 440 Hz crosses zero 880 times a second, giving 770.
  for (std::size_t i = 1000; i < 15000; ++i) crossings += (out[i - 1] < 0) != (out[i] < 0);
  EXPECT_NEAR(crossings, 2 * 440 * 14000 / 16000, 4) << "still 440 Hz";
  EXPECT_NEAR(TestAudio::rms(std::span(out).subspan(1000, 14000)), 0.5 / std::numbers::sqrt2, 0.01);
}
