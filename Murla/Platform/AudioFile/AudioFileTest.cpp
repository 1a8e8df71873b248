/*
 * Checks the audio file writer and reader against each other and against the bytes on disk. Each
 * test works in a temporary folder of its own and mostly writes a file, then reads it back and
 * compares samples, rate and channels. The others cover reading while the writer is still open,
 * the error code of each refused operation, and a symbolic link at the target path. Results are
 * asserted before they are dereferenced wherever the test goes on to use their value.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sys/stat.h>

#include "Murla/Platform/AudioFile/AudioFileReader.h"
#include "Murla/Platform/AudioFile/AudioFileWriter.h"
#include "TestSupport/TemporaryFolder.h"

namespace fs = std::filesystem;

namespace {

// A 440 Hz sine at 16 kHz, so 16000 samples last one second.
std::vector<float> tone(std::size_t count, float amplitude = 0.5f) {
  std::vector<float> samples(count);
  for (std::size_t i = 0; i < count; ++i) samples[i] = amplitude * std::sin(2.0f * 3.14159265f * 440.0f * i / 16000.0f);
  return samples;
}

// An unreadable file gives an empty vector, which the caller's size check catches before any byte
// is indexed.
std::vector<unsigned char> bytesOf(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Reads four bytes, lowest first: 80 3E 00 00 in hex gives 0x3E80, which is 16000. The top byte is
// widened to unsigned before the shift, so a value of 0x80 or more does not land in the sign bit
// of an int.
std::uint32_t le32(const std::vector<unsigned char>& b, std::size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (std::uint32_t(b[at + 3]) << 24);
}

TEST(AudioFile, WritesA16kHzMonoFloatWavThatReadsBackExactly) {
  TemporaryFolder scratch("murla-audiofile");
  const fs::path path = scratch.path() / "take.wav";
  const auto samples = tone(16000);
  {
    auto writer = AudioFileWriter::create(path);
    ASSERT_TRUE(writer) << writer.error().message();
    // Two uneven writes, 10000 and 6000 samples, show that consecutive buffers join without loss.
    ASSERT_TRUE(writer->write(std::span(samples).first(10000)));
    ASSERT_TRUE(writer->write(std::span(samples).subspan(10000)));
    EXPECT_EQ(writer->framesWritten(), 16000u);
    ASSERT_TRUE(writer->close());
  }
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u) << "recordings are private to their owner";

  // The header is a plain WAV: IEEE float (format 3), one channel, 16 kHz, 32 bits.
  const auto bytes = bytesOf(path);
  ASSERT_GE(bytes.size(), 44u);
  EXPECT_EQ(std::memcmp(bytes.data(), "RIFF", 4), 0);
  EXPECT_EQ(std::memcmp(bytes.data() + 8, "WAVE", 4), 0);
  EXPECT_EQ(std::memcmp(bytes.data() + 12, "fmt ", 4), 0);
  EXPECT_EQ(bytes[20] | (bytes[21] << 8), 3);
  EXPECT_EQ(bytes[22] | (bytes[23] << 8), 1);
  EXPECT_EQ(le32(bytes, 24), 16000u);
  EXPECT_EQ(bytes[34] | (bytes[35] << 8), 32);

  auto read = readAudioFile(path);
  ASSERT_TRUE(read) << read.error().message();
  EXPECT_EQ(read->sampleRate, 16000);
  EXPECT_EQ(read->channels, 1);
  EXPECT_DOUBLE_EQ(read->durationSeconds(), 1.0);
  // Exact equality is fair here: 32-bit floats are stored as they are, with no rounding on the
  // way.
  EXPECT_EQ(read->samples, samples);
}

TEST(AudioFile, AFileStillBeingWrittenReadsWhatIsOnDisk) {
  TemporaryFolder scratch("murla-audiofile");
  const fs::path path = scratch.path() / "live.wav";
  auto writer = AudioFileWriter::create(path);
  ASSERT_TRUE(writer);
  const auto samples = tone(4000);
  ASSERT_TRUE(writer->write(samples));

  // The writer is still open at this point, so the read depends on the header sizes being updated
  // after each write.
  auto partial = readAudioFile(path);
  ASSERT_TRUE(partial) << partial.error().message();
  EXPECT_EQ(partial->samples, samples);

  ASSERT_TRUE(writer->write(samples));
  partial = readAudioFile(path);
  ASSERT_TRUE(partial);
  EXPECT_EQ(partial->frameCount(), 8000u);
}

TEST(AudioFile, KeepsChannelsAndRateOfOtherFiles) {
  TemporaryFolder scratch("murla-audiofile");
  const fs::path path = scratch.path() / "stereo.wav";
  auto writer = AudioFileWriter::create(path, 48000, 2);
  ASSERT_TRUE(writer);
  const std::vector<float> frames = {0.1f, -0.1f, 0.2f, -0.2f, 0.3f, -0.3f};
  ASSERT_TRUE(writer->write(frames));
  ASSERT_TRUE(writer->close());
  auto read = readAudioFile(path);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->sampleRate, 48000);
  EXPECT_EQ(read->channels, 2);
  // Six interleaved samples over two channels make three frames.
  EXPECT_EQ(read->frameCount(), 3u);
  EXPECT_EQ(read->samples, frames);
}

TEST(AudioFile, FailuresAreTyped) {
  TemporaryFolder scratch("murla-audiofile");
  auto noFolder = AudioFileWriter::create(scratch.path() / "missing" / "x.wav");
  ASSERT_FALSE(noFolder);
  EXPECT_EQ(noFolder.error().code, AudioFileError::Code::openFailed);

  // A rate of 0 is turned down before the file is opened, hence invalidFormat and not openFailed.
  EXPECT_EQ(AudioFileWriter::create(scratch.path() / "bad.wav", 0, 1).error().code, AudioFileError::Code::invalidFormat);

  auto stereo = AudioFileWriter::create(scratch.path() / "s.wav", 16000, 2);
  ASSERT_TRUE(stereo);
  // Three samples cannot fill whole stereo frames, so the writer refuses them and stays open for
  // the close that follows.
  const std::vector<float> odd = {0.1f, 0.2f, 0.3f};
  EXPECT_EQ(stereo->write(odd).error().code, AudioFileError::Code::writeFailed);
  ASSERT_TRUE(stereo->close());
  EXPECT_TRUE(stereo->close()) << "a second close does nothing";
  EXPECT_EQ(stereo->write(std::vector<float>{0.1f, 0.2f}).error().code, AudioFileError::Code::writeFailed);

  const fs::path text = scratch.path() / "notes.wav";
  // The temporary stream closes at the end of this statement, so the text is on disk before the
  // reader opens it.
  std::ofstream(text) << "not audio at all";
  EXPECT_EQ(readAudioFile(text).error().code, AudioFileError::Code::openFailed);
  EXPECT_EQ(readAudioFile(scratch.path() / "absent.wav").error().code, AudioFileError::Code::openFailed);
}

TEST(AudioFile, DoesNotWriteThroughASymbolicLink) {
  TemporaryFolder scratch("murla-audiofile");
  const fs::path victim = scratch.path() / "victim.txt";
  std::ofstream(victim) << "keep me";
  fs::create_symlink(victim, scratch.path() / "link.wav");
  EXPECT_FALSE(AudioFileWriter::create(scratch.path() / "link.wav"));
  // Seven bytes is the length of "keep me": the link was refused before truncation could reach its
  // target.
  EXPECT_EQ(fs::file_size(victim), 7u);
}

}  // namespace
