/*
 * Runs padClipForParakeet on real audio files written into a fresh temporary folder and reads the
 * results back, checking samples, format, file names, log lines and clean-up. The fixture routes
 * log records into a list while a test runs, and puts the former sink and level back afterwards.
 * Padded copies land in the folder of PrivateTempDirectory, not in the fixture's, so tests that
 * produce one call cleanup() themselves.
 */
#include "Murla/Clients/Transcription/Parakeet/ParakeetClipPreparer.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <fstream>
#include <mutex>

#include "Murla/Platform/AudioFile/AudioFileReader.h"
#include "Murla/Platform/AudioFile/WholeAudioFile.h"
#include "MurlaCore/Logging/MurlaLog.h"
#include "MurlaCore/Storage/PrivateTempDirectory.h"

namespace fs = std::filesystem;

namespace {

class ClipTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the six X's in the buffer it is given, so it needs a writable string, not a
    // literal.
    std::string pattern = (fs::temp_directory_path() / "murla-clips-XXXXXX").string();
    folder_ = ::mkdtemp(pattern.data());
    previousLevel_ = Logging::minimumLevel();
    // The duration check is logged at debug level and the tests look for its line, so the level
    // must let it through.
    Logging::setMinimumLevel(LogLevel::debug);
    previousSink_ = Logging::setSink([this](const LogRecord& record) {
      std::lock_guard lock(mutex_);
      // Other categories are dropped, so unrelated log output cannot shift the indexes and counts
      // that the tests check.
      if (record.category == "Parakeet") lines_.push_back(record.message);
    });
  }
  void TearDown() override {
    // The sink captures this, so it has to be replaced before the fixture is destroyed.
    Logging::setSink(previousSink_);
    Logging::setMinimumLevel(previousLevel_);
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }

  // A clip whose frame f holds f + 1 in channel 0 and -(f + 1) in channel 1, scaled to stay in range.
  fs::path clip(const std::string& name, int rate, int channels, std::size_t frames, int format = 0) {
    AudioFileContents contents;
    contents.sampleRate = rate;
    contents.channels = channels;
    contents.format = format;
    // The ramp restarts after 1,000 frames, so magnitudes run from 1/2048 to 1000/2048, about
    // 0.49. None is zero, which sets recorded frames apart from the padding.
    for (std::size_t f = 0; f < frames; ++f)
      for (int c = 0; c < channels; ++c) contents.samples.push_back((c == 0 ? 1.0f : -1.0f) * static_cast<float>(f % 1000 + 1) / 2048.0f);
    fs::path path = folder_ / name;
    // EXPECT rather than ASSERT, because a fatal assertion needs a function returning void.
    EXPECT_TRUE(writeWholeAudioFile(path, contents));
    return path;
  }

  // Hands out a copy made under the lock, so a test can index it without holding the mutex.
  std::vector<std::string> lines() {
    std::lock_guard lock(mutex_);
    return lines_;
  }

  fs::path folder_;
  std::mutex mutex_;
  std::vector<std::string> lines_;
  LogSink previousSink_;
  LogLevel previousLevel_ = LogLevel::info;
};

}  // namespace

TEST_F(ClipTest, ShortClipsArePaddedWithSilenceInTheRecordingsFormat) {
  // With the default minimum of 1.5 s, a 16,000 Hz clip grows to 24,000 frames whatever its own
  // length, even when it has none.
  struct Case {
    const char* name;
    int rate;
    int channels;
    std::size_t frames;
    int format;
    std::size_t paddedFrames;
  } cases[] = {
      {"one-second.wav", 16000, 1, 16000, 0, 24000},
      {"low-rate.wav", 11025, 1, 11025, 0, 16538},  // ceil(11,025 × 1.5)
      {"stereo.wav", 16000, 2, 16000, 0, 24000},
      {"pcm16.wav", 16000, 1, 8000, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 24000},
      {"empty.wav", 16000, 1, 0, 0, 24000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::path recording = clip(c.name, c.rate, c.channels, c.frames, c.format);
    // The reference is what the reader returns for the recording, not the generated values, so any
    // conversion made when the clip was first written does not count as a difference.
    auto original = readAudioFile(recording).value();
    auto result = ParakeetClipPreparer::padClipForParakeet(recording, MurlaLog::parakeet());
    ASSERT_TRUE(result) << result.error().message;
    ASSERT_TRUE(result->cleanupURL);
    EXPECT_EQ(result->url, *result->cleanupURL);
    EXPECT_EQ(result->url.filename().string(), fs::path(c.name).stem().string() + "-parakeet-padded.wav");
    EXPECT_EQ(result->url.parent_path(), PrivateTempDirectory::path().value());

    auto padded = readAudioFile(result->url).value();
    EXPECT_EQ(padded.sampleRate, c.rate);
    EXPECT_EQ(padded.channels, c.channels);
    EXPECT_EQ(padded.format, original.format);
    ASSERT_EQ(padded.frameCount(), c.paddedFrames);
    // Samples are interleaved: the stereo case keeps 16,000 × 2 = 32,000 of them and expects zeros
    // from there up to 48,000.
    const std::size_t kept = c.frames * static_cast<std::size_t>(c.channels);
    for (std::size_t i = 0; i < padded.samples.size(); ++i) {
      if (i < kept) ASSERT_FLOAT_EQ(padded.samples[i], original.samples[i]) << i;
      else ASSERT_EQ(padded.samples[i], 0.0f) << i;
    }
    EXPECT_EQ(readAudioFile(recording).value().samples, original.samples);  // the recording is untouched

    result->cleanup();
    EXPECT_FALSE(fs::exists(result->url));
    result->cleanup();  // already gone: nothing happens
  }
  auto logged = lines();
  ASSERT_FALSE(logged.empty());
  EXPECT_EQ(logged[0], "Parakeet clip check file=one-second.wav duration=1.000s sampleRate=16000Hz channels=1");
  EXPECT_EQ(logged[1], "Padded clip for Parakeet file=one-second.wav original=1.000s paddedTo=1.500s "
                       "output=one-second-parakeet-padded.wav");
}

TEST_F(ClipTest, ClipsOfTheMinimumOrLongerAreUsedAsTheyAre) {
  // At 16,000 Hz, 24,000 frames are exactly 1.5 s, the boundary at which padding stops; 40,000
  // frames are 2.5 s.
  for (std::size_t frames : {24000u, 40000u}) {
    lines_.clear();
    fs::path recording = clip("long.wav", 16000, 1, frames);
    auto result = ParakeetClipPreparer::padClipForParakeet(recording, MurlaLog::parakeet());
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_EQ(result->url, recording);
    EXPECT_FALSE(result->cleanupURL);
    // With no copy recorded in the result, this must leave the recording in place.
    result->cleanup();
    EXPECT_TRUE(fs::exists(recording));
    EXPECT_EQ(lines().size(), 1u);  // the check line only
  }
}

TEST_F(ClipTest, ACopyLeftByAnEarlierRunIsReplacedAndUnreadableRecordingsFail) {
  fs::path recording = clip("again.wav", 16000, 1, 1000);
  // paddedFileName gives the very path the function will choose, so the junk file sits where the
  // copy has to go. Reading 24,000 frames from it afterwards shows that it was replaced.
  fs::path stale = PrivateTempDirectory::file(ParakeetClipPreparer::paddedFileName(recording)).value();
  std::ofstream(stale) << "stale";
  auto result = ParakeetClipPreparer::padClipForParakeet(recording, MurlaLog::parakeet());
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(readAudioFile(stale).value().frameCount(), 24000u);
  result->cleanup();

  std::ofstream(folder_ / "broken.wav") << "not audio";
  auto broken = ParakeetClipPreparer::padClipForParakeet(folder_ / "broken.wav", MurlaLog::parakeet());
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().code, ParakeetClipPreparationError::Code::audioFile);
  // Reading fails before an output path is asked for, so no copy may appear.
  EXPECT_FALSE(fs::exists(PrivateTempDirectory::file("broken-parakeet-padded.wav").value()));

  auto missing = ParakeetClipPreparer::padClipForParakeet(folder_ / "absent.wav", MurlaLog::parakeet());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code, ParakeetClipPreparationError::Code::audioFile);
}
