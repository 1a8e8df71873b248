/*
 * Walks the chunks of a RIFF/WAVE image held in memory until it meets the sample data, then
 * decodes that into floats. The file reader loads the whole file and passes its bytes to the
 * parser, which checks bounds before each header it reads.
 */
#include "Murla/Clients/Recording/WavSamples.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string_view>

namespace {

// The caller must ensure that four bytes exist at the offset; nothing is checked here.
bool hasId(std::span<const std::byte> bytes, std::size_t offset, std::string_view id) {
  return std::memcmp(bytes.data() + offset, id.data(), 4) == 0;
}

std::uint32_t littleEndian32(std::span<const std::byte> bytes, std::size_t offset) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8) | std::to_integer<std::uint32_t>(bytes[offset + i]);
  return value;
}

}  // namespace

std::optional<std::vector<float>> parseWavSamples(std::span<const std::byte> bytes) {
  if (bytes.size() < 12 || !hasId(bytes, 0, "RIFF") || !hasId(bytes, 8, "WAVE")) return std::nullopt;
  std::size_t offset = 12;
  for (;;) {
    if (bytes.size() < offset + 8) return std::nullopt;
    const std::uint32_t size = littleEndian32(bytes, offset + 4);
    if (hasId(bytes, offset, "data")) {
      const std::size_t available = bytes.size() - (offset + 8);
      // A declared 400 with 6 bytes present gives 6, and the division below drops the incomplete
      // second sample.
      const std::size_t count = (size != 0 && available >= size) ? size : available;
      std::vector<float> samples(count / 4);
      for (std::size_t i = 0; i < samples.size(); ++i) {
        const std::uint32_t bits = littleEndian32(bytes, offset + 8 + i * 4);
        samples[i] = std::bit_cast<float>(bits);
      }
      return samples;
    }
    if (size == 0) return std::nullopt;
    // Odd bodies carry a pad byte: size 3 advances 8 + 3 + 1 = 12.
    offset += 8 + static_cast<std::size_t>(size) + (size % 2);
  }
}

std::optional<std::vector<float>> readWavSamples(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::vector<char> raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return parseWavSamples(std::as_bytes(std::span(raw)));
}
