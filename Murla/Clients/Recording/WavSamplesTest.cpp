/*
 * Checks the WAV reader in two ways: a table of hand-built byte images covers declared sizes and
 * chunk order, and a real writer's file is read while open, after closing and after removal. The
 * helpers assemble the images without correcting them, so a row can declare a size that its body
 * does not have.
 */
#include "Murla/Clients/Recording/WavSamples.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "Murla/Platform/AudioFile/AudioFileWriter.h"
#include "TestSupport/TemporaryFolder.h"

namespace {

// Builds WAV bytes from chunks given as (id, declared size, body).
struct Chunk {
  std::string id;
  std::uint32_t size;
  std::vector<std::byte> body;
};

// Writes the lowest byte first, the order the parser expects.
void put32(std::vector<std::byte>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(std::byte((v >> (8 * i)) & 0xff));
}

// The extra zero bytes stand for a sample that is only partly written.
std::vector<std::byte> floats(std::vector<float> values, std::size_t extraBytes = 0) {
  std::vector<std::byte> out(values.size() * 4 + extraBytes, std::byte{0});
  std::memcpy(out.data(), values.data(), values.size() * 4);
  return out;
}

// The RIFF size stays 0 because the parser never looks at it. No pad byte is added after an odd
// body, so the row has to supply one.
std::vector<std::byte> wav(const std::vector<Chunk>& chunks) {
  std::vector<std::byte> out;
  for (char c : std::string("RIFF")) out.push_back(std::byte(c));
  put32(out, 0);
  for (char c : std::string("WAVE")) out.push_back(std::byte(c));
  for (const auto& chunk : chunks) {
    for (char c : chunk.id) out.push_back(std::byte(c));
    put32(out, chunk.size);
    out.insert(out.end(), chunk.body.begin(), chunk.body.end());
  }
  return out;
}

}  // namespace

TEST(WavSamples, DataChunkSizesAndChunkWalking) {
  const std::vector<std::byte> fmt(16, std::byte{1});
  const std::vector<std::byte> odd(3, std::byte{2});
  struct Row {
    const char* name;
    std::vector<std::byte> bytes;
    std::optional<std::vector<float>> expected;
  };
  const Row rows[] = {
      {"declared size matches", wav({{"fmt ", 16, fmt}, {"data", 8, floats({0.5f, -0.25f})}}),
       std::vector<float>{0.5f, -0.25f}},
      {"declared size 0 (still being written)", wav({{"data", 0, floats({0.5f, 0.75f})}}),
       std::vector<float>{0.5f, 0.75f}},
      {"declared size beyond the bytes present", wav({{"data", 400, floats({0.5f}, 2)}}), std::vector<float>{0.5f}},
      {"declared size smaller than the bytes present", wav({{"data", 4, floats({0.5f, 0.75f})}}),
       std::vector<float>{0.5f}},
      {"odd chunk followed by a pad byte",
       [&] {
         // The declared size stays 3 while the body has 4 bytes. The parser goes from offset 12 to
         // 12 + 8 + 3 + 1 = 24, where the data chunk starts; without the padding step it would
         // land on 23 and miss it.
         auto b = odd;
         b.push_back(std::byte{0});
         return wav({{"LIST", 3, b}, {"data", 4, floats({1.0f})}});
       }(),
       std::vector<float>{1.0f}},
      {"empty chunk before the data", wav({{"fact", 0, {}}, {"data", 4, floats({1.0f})}}), std::nullopt},
      {"data shorter than one sample", wav({{"data", 3, std::vector<std::byte>(3)}}), std::vector<float>{}},
      {"only the 12 header bytes", wav({}), std::nullopt},
      {"no RIFF", [&] { auto b = wav({{"data", 4, floats({1.0f})}}); b[0] = std::byte('X'); return b; }(), std::nullopt},
      {"no WAVE", [&] { auto b = wav({{"data", 4, floats({1.0f})}}); b[8] = std::byte('X'); return b; }(), std::nullopt},
  };
  for (const auto& row : rows) EXPECT_EQ(parseWavSamples(row.bytes), row.expected) << row.name;
}

TEST(WavSamples, ReadsTheFilesOurWriterMakesWhileTheyAreOpen) {
  TemporaryFolder folder("murla-wavsamples");
  const auto path = folder / "samples.wav";
  auto writer = AudioFileWriter::create(path);
  ASSERT_TRUE(writer.has_value());
  EXPECT_EQ(readWavSamples(path), std::vector<float>{}) << "a header alone reads as no samples yet";
  ASSERT_TRUE(writer->write(std::vector<float>{0.1f, 0.2f, 0.3f}));
  EXPECT_EQ(readWavSamples(path), (std::vector<float>{0.1f, 0.2f, 0.3f}));
  // Closing must not change what is read, whether or not the header's sizes are updated by it.
  ASSERT_TRUE(writer->close());
  EXPECT_EQ(readWavSamples(path), (std::vector<float>{0.1f, 0.2f, 0.3f}));
  std::filesystem::remove(path);
  EXPECT_EQ(readWavSamples(path), std::nullopt);
}
