/*
 * Walks a ggml model file from its magic number to its last tensor without loading the weights,
 * and answers the first thing wrong as text, or an empty string. problem drives one Reader through
 * the sections in file order, each helper starting where the previous one stopped, so the order of
 * the calls is the file format itself. Tables and weights are skipped by their computed size,
 * which must fit in what remains of the file.
 */
#include "Murla/Platform/SpeechEngines/GgmlModelFile.h"

#include <ggml.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <vector>

#include "Murla/Platform/SpeechEngines/GgmlFileType.h"

namespace GgmlModelFile {

namespace {

constexpr std::uint32_t ggmlMagic = 0x67676D6C;
constexpr std::int64_t maxVocabulary = 1 << 20;
constexpr std::int64_t maxTableFloats = 1 << 24;

// Reads through the stream's buffer and keeps the position itself: asking the stream for it costs a
// system call, and the vocabulary alone asks twice per token.
class Reader {
 public:
  explicit Reader(const std::filesystem::path& path) : in_(path, std::ios::binary) {
    std::error_code ec;
    size_ = static_cast<std::int64_t>(std::filesystem::file_size(path, ec));
    // A size that cannot be read makes isOpen false.
    if (ec) size_ = -1;
  }
  bool isOpen() const { return in_.is_open() && size_ >= 0; }
  std::int64_t remaining() const { return size_ - position_; }

  bool int32(std::int32_t& value) { return bytes(&value, sizeof value); }
  bool bytes(void* out, std::int64_t count) {
    // Refused before anything is consumed, so a count read from a damaged file cannot run past the
    // end.
    if (count < 0 || remaining() < count) return false;
    in_.read(static_cast<char*>(out), count);
    position_ += count;
    return static_cast<bool>(in_);
  }
  bool skip(std::int64_t count) {
    // Seeking beyond the end of a file need not fail, so this comparison is what notices a
    // truncated one.
    if (count < 0 || remaining() < count) return false;
    in_.seekg(count, std::ios::cur);
    position_ += count;
    return static_cast<bool>(in_);
  }

 private:
  std::ifstream in_;
  std::int64_t size_ = -1;
  std::int64_t position_ = 0;
};

// A count followed by that many 32-bit floats, or two counts whose product is.
bool floatTable(Reader& reader, int counts) {
  std::int64_t total = 1;
  for (int i = 0; i < counts; ++i) {
    std::int32_t n = 0;
    if (!reader.int32(n) || n < 0) return false;
    total *= n;
    // Checked after each factor, which keeps the product within 64 bits. Counts of 80 and 201 give
    // 16080 floats, or 64320 bytes to skip; a count of 0 is an empty table and passes.
    if (total > maxTableFloats) return false;
  }
  return reader.skip(total * 4);
}

std::string vocabulary(Reader& reader, bool needSpace) {
  std::int32_t count = 0;
  if (!reader.int32(count) || count <= 0 || count > maxVocabulary) return "the vocabulary is damaged";
  bool hasSpace = false;
  std::vector<char> word;
  for (std::int32_t i = 0; i < count; ++i) {
    std::int32_t length = 0;
    // The limit also bounds the buffer allocated next. Empty tokens are allowed.
    if (!reader.int32(length) || length < 0 || length > 4096) return "the vocabulary is incomplete";
    word.resize(static_cast<std::size_t>(length));
    if (!reader.bytes(word.data(), length)) return "the vocabulary is incomplete";
    // The token must be exactly one space; a word that merely starts with one does not count.
    hasSpace = hasSpace || (length == 1 && word[0] == ' ');
  }
  if (needSpace && !hasSpace) return "the vocabulary has no space token";
  return {};
}

std::string tensors(Reader& reader) {
  int count = 0;
  // No tensor count is read: records follow each other until the file ends, so leftover bytes are
  // taken for another record and checked as one.
  while (reader.remaining() > 0) {
    std::int32_t dims = 0, nameLength = 0, type = 0;
    if (!reader.int32(dims) || !reader.int32(nameLength) || !reader.int32(type))
      return "the model file is incomplete";
    // The range test comes before ggml is asked about the type. A size of 0 marks a number whose
    // type ggml has dropped.
    if (dims < 1 || dims > 4 || nameLength < 1 || nameLength > 1024 || type < 0 || type >= GGML_TYPE_COUNT ||
        ggml_type_size(static_cast<ggml_type>(type)) == 0)
      return "a tensor record is damaged";
    std::int64_t elements = 1;
    std::int64_t first = 0;
    for (int d = 0; d < dims; ++d) {
      std::int32_t extent = 0;
      if (!reader.int32(extent)) return "the model file is incomplete";
      if (extent < 1) return "a tensor record is damaged";
      if (d == 0) first = extent;
      elements *= extent;
      if (elements > (std::int64_t(1) << 40)) return "a tensor record is damaged";
    }
    const auto block = ggml_blck_size(static_cast<ggml_type>(type));
    // Blocks run along the first extent, so it must hold a whole number of them.
    if (block <= 0 || first % block != 0) return "a tensor record is damaged";
    // With Q4_0, whose blocks hold 32 elements in 18 bytes, 64 x 10 gives 640 elements, 20 blocks
    // and 360 bytes.
    const std::int64_t bytes = elements / block * static_cast<std::int64_t>(ggml_type_size(static_cast<ggml_type>(type)));
    // The name lies between the extents and the data and is skipped with them.
    if (!reader.skip(nameLength + bytes)) return "the model file is incomplete";
    ++count;
  }
  // Happens when the file ends right after the vocabulary.
  if (count == 0) return "the model file holds no weights";
  return {};
}

}  // namespace

std::string problem(const std::filesystem::path& path, Format format) {
  Reader reader(path);
  if (!reader.isOpen()) return std::string("cannot read the file: ") + std::strerror(errno);
  std::uint32_t magic = 0;
  if (!reader.bytes(&magic, sizeof magic) || magic != ggmlMagic) return "not a ggml model file";

  const int parameters = format == Format::whisper ? 11 : 15;
  std::int32_t hparams[15] = {};
  for (int i = 0; i < parameters; ++i)
    if (!reader.int32(hparams[i])) return "the model file is incomplete";
  // Judged before the tables, so a file for a later engine gets that reason and not one about
  // damage further on.
  if (auto wrong = GgmlFileType::problem(hparams[format == Format::whisper ? 10 : 6]); !wrong.empty()) return wrong;

  if (format == Format::whisper) {
    if (!floatTable(reader, 2)) return "the mel filters are damaged";
    return [&]() -> std::string {
      if (auto wrong = vocabulary(reader, true); !wrong.empty()) return wrong;
      return tensors(reader);
    }();
  }
  if (!floatTable(reader, 2)) return "the mel filters are damaged";
  if (!floatTable(reader, 1)) return "the window function is damaged";
  // This count comes from the header and not from in front of the table, so floatTable does not
  // fit here.
  const std::int32_t durations = hparams[13];
  if (durations < 0 || durations > 1024 || !reader.skip(std::int64_t(durations) * 4)) return "the durations are damaged";
  if (auto wrong = vocabulary(reader, false); !wrong.empty()) return wrong;
  return tensors(reader);
}

}  // namespace GgmlModelFile
