// The speech engines behind our recogniser interface, on tiny random-weight models generated here: the
// real load, encode and decode code runs; what comes out is gibberish, so only its shape is checked.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <fstream>
#include <numbers>

#include "Murla/Platform/AudioFile/AudioFileWriter.h"
#include "Murla/Platform/SpeechEngines/GgmlModelFile.h"
#include "Murla/Platform/SpeechEngines/ParakeetRecognizer.h"
#include "Murla/Platform/SpeechEngines/PocketsphinxRecognizer.h"
#include "Murla/Platform/SpeechEngines/PocketsphinxStream.h"
#include "Murla/Platform/SpeechEngines/SpeechAudio.h"
#include "Murla/Platform/SpeechEngines/WhisperRecognizer.h"
#include "TestSupport/EngineTestModels.h"
#include "TestSupport/TemporaryFolder.h"

namespace fs = std::filesystem;

namespace {

// A 220 Hz sine at amplitude 0.3, well inside the -1 .. 1 range. The length is seconds times rate,
// so tone(1.0, 44100) has 44100 samples.
std::vector<float> tone(double seconds, int rate = speechSampleRate) {
  std::vector<float> samples(static_cast<std::size_t>(seconds * rate));
  for (std::size_t i = 0; i < samples.size(); ++i)
    samples[i] = 0.3f * static_cast<float>(std::sin(2 * std::numbers::pi * 220.0 * static_cast<double>(i) / rate));
  return samples;
}

// The first `bytes` bytes of `source` as a new file.
fs::path cutCopy(const fs::path& source, const fs::path& target, std::uintmax_t bytes) {
  // The count must not exceed the source's size, or the rest of the copy would be zero bytes
  // instead of a cut.
  std::ifstream in(source, std::ios::binary);
  std::vector<char> data(bytes);
  in.read(data.data(), static_cast<std::streamsize>(bytes));
  // The temporary stream closes at the end of this statement, so the copy is complete on disk
  // before its path is returned.
  std::ofstream(target, std::ios::binary).write(data.data(), static_cast<std::streamsize>(bytes));
  return target;
}

// A copy of `source` whose 32-bit header field at `offset` holds `value`.
fs::path patchedCopy(const fs::path& source, const fs::path& target, std::streamoff offset, std::int32_t value) {
  fs::copy_file(source, target, fs::copy_options::overwrite_existing);
  // Opening for both reading and writing keeps the contents; writing alone would empty the file.
  std::fstream file(target, std::ios::binary | std::ios::in | std::ios::out);
  file.seekp(offset);
  file.write(reinterpret_cast<const char*>(&value), sizeof value);
  return target;
}

// Checks what must hold whatever words come out: no segment starts before zero or ends before it
// starts, and the joined text has a separator between neighbouring segments.
void expectWellFormed(const Recognition& recognition) {
  for (const auto& segment : recognition.segments) {
    EXPECT_LE(segment.startMilliseconds, segment.endMilliseconds);
    EXPECT_GE(segment.startMilliseconds, 0);
  }
  std::string joined = recognition.text("|");
  std::size_t bars = static_cast<std::size_t>(std::count(joined.begin(), joined.end(), '|'));
  // Three segments joined give two bars, so bars plus one is the segment count. No segments give
  // no bars, and the maximum with 1 covers that case.
  EXPECT_EQ(bars + 1, std::max<std::size_t>(recognition.segments.size(), 1));
}

}  // namespace

// Covers the path from load to result, then a second run on the same recogniser, with explicit
// language and thread count.
TEST(WhisperRecognizer, LoadsAGeneratedModelAndTranscribesThroughTheInterface) {
  fs::path model = EngineTestModels::whisper();
  ASSERT_FALSE(model.empty());
  auto loaded = WhisperRecognizer::load(model);
  ASSERT_TRUE(loaded) << loaded.error().message;
  EXPECT_FALSE((*loaded)->isMultilingual());

  // Moved into a pointer to the interface, so the calls below go through the virtual functions as
  // a caller of any engine would make them.
  std::unique_ptr<SpeechRecognizer> recognizer = std::move(*loaded);
  EXPECT_EQ(recognizer->engineName(), "whisper");
  RecognitionOptions options;
  options.language = "en";
  options.threads = 2;
  options.temperatureIncrement = 0;  // one decoding pass is enough for a structural check
  auto result = recognizer->transcribe(tone(2.0), options);
  ASSERT_TRUE(result) << result.error().message;
  expectWellFormed(*result);
  EXPECT_EQ(result->language, "en");

  // A second request on the same recogniser works as well (state is reused).
  auto again = recognizer->transcribe(tone(0.5), options);
  ASSERT_TRUE(again) << again.error().message;
}

// Separates two kinds of refusal: a path with no regular file behind it is a missing model, while
// a file that exists but isn't a whole model is an invalid one.
TEST(WhisperRecognizer, RefusesFilesThatAreNotWholeModels) {
  TemporaryFolder temp("murla-engines");
  fs::path model = EngineTestModels::whisper();
  ASSERT_FALSE(model.empty());
  const auto size = fs::file_size(model);

  // The stream is a temporary, so the text is flushed to disk before the cases are loaded.
  std::ofstream(temp.path() / "text.bin") << "this is not a model";
  struct Case {
    const char* name;
    fs::path file;
    SpeechEngineError::Code code;
  } cases[] = {
      {"missing", temp.path() / "absent.bin", SpeechEngineError::Code::modelMissing},
      {"a folder", temp.path(), SpeechEngineError::Code::modelMissing},
      {"not a model", temp.path() / "text.bin", SpeechEngineError::Code::modelInvalid},
      {"no weights after the vocabulary", EngineTestModels::whisperWithoutWeights(),
       SpeechEngineError::Code::modelInvalid},
      {"cut inside the weights", cutCopy(model, temp.path() / "half.bin", size / 2), SpeechEngineError::Code::modelInvalid},
      {"last bytes missing", cutCopy(model, temp.path() / "short.bin", size - 3), SpeechEngineError::Code::modelInvalid},
  };
  // The case name goes into the failure messages, since the assertions are the same for all cases.
  for (const auto& c : cases) {
    auto loaded = WhisperRecognizer::load(c.file);
    ASSERT_FALSE(loaded) << c.name;
    EXPECT_EQ(loaded.error().code, c.code) << c.name << ": " << loaded.error().message;
  }
}

// Tests the check on its own, without an engine, so many cuts can be tried at little cost. An
// empty answer means the file is whole.
TEST(GgmlModelFile, AcceptsWholeModelsAndRefusesThemCutAnywhereOrExtended) {
  TemporaryFolder temp("murla-engines");
  const struct {
    const char* name;
    fs::path model;
    GgmlModelFile::Format format;
  } models[] = {{"whisper", EngineTestModels::whisper(), GgmlModelFile::Format::whisper},
                {"parakeet", EngineTestModels::parakeet(), GgmlModelFile::Format::parakeet}};
  for (const auto& m : models) {
    ASSERT_FALSE(m.model.empty()) << m.name;
    // The uncut model has to pass first, otherwise the refusals below would prove nothing.
    EXPECT_EQ(GgmlModelFile::problem(m.model, m.format), "") << m.name;
    const auto size = fs::file_size(m.model);
    // Cuts in the header, all through the vocabulary and the tensor records, and in the last bytes.
    std::vector<std::uintmax_t> cuts = {0, 3, 20, size - 1, size - 4, size - 5};
    // The step follows the file's size, which keeps the number of cuts below a hundred: a file of
    // 100000 bytes gets a step of 1030 + 13 = 1043 and 96 cuts. The added 13 keeps the step above
    // zero for a tiny file.
    for (std::uintmax_t at = 64; at < size; at += size / 97 + 13) cuts.push_back(at);
    for (auto at : cuts)
      EXPECT_NE(GgmlModelFile::problem(cutCopy(m.model, temp.path() / "cut.bin", at), m.format), "")
          << m.name << " cut at " << at << " of " << size;
    // A full-length copy, so that the byte appended next is the one difference from the accepted
    // model.
    const fs::path longer = cutCopy(m.model, temp.path() / "longer.bin", size);
    std::ofstream(longer, std::ios::binary | std::ios::app) << 'x';
    EXPECT_NE(GgmlModelFile::problem(longer, m.format), "") << m.name << " with a byte after the last tensor";
  }
}

// Both requests fail on a model that loaded well, so the errors come from the request and not from
// the file.
TEST(WhisperRecognizer, UnknownLanguageAndCancellationAreErrors) {
  auto loaded = WhisperRecognizer::load(EngineTestModels::whisper());
  ASSERT_TRUE(loaded) << loaded.error().message;
  RecognitionOptions options;
  // A code that stands for no language the engine knows.
  options.language = "xx";
  auto unknown = (*loaded)->transcribe(tone(1.0), options);
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().code, SpeechEngineError::Code::unsupportedLanguage);

  std::stop_source stop;
  // Stopped before the call, so the outcome does not depend on how fast the decoding runs.
  stop.request_stop();
  auto cancelled = (*loaded)->transcribe(tone(1.0), RecognitionOptions{}, stop.get_token());
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error().code, SpeechEngineError::Code::cancelled);
}

// The same structural check as for Whisper, followed by a load of the model with its end cut off.
TEST(ParakeetRecognizer, LoadsTheGeneratedTestModelAndTranscribes) {
  fs::path model = EngineTestModels::parakeet();
  ASSERT_FALSE(model.empty());
  auto loaded = ParakeetRecognizer::load(model);
  ASSERT_TRUE(loaded) << loaded.error().message;
  EXPECT_EQ((*loaded)->engineName(), "parakeet");
  RecognitionOptions options;
  options.threads = 2;
  auto result = (*loaded)->transcribe(tone(1.5), options);
  ASSERT_TRUE(result) << result.error().message;
  expectWellFormed(*result);

  TemporaryFolder temp("murla-engines");
  // Ten bytes short, so the header and the vocabulary are intact and the damage is at the very
  // end.
  auto cut = ParakeetRecognizer::load(cutCopy(model, temp.path() / "cut.bin", fs::file_size(model) - 10));
  ASSERT_FALSE(cut);
  EXPECT_EQ(cut.error().code, SpeechEngineError::Code::modelInvalid);
}

// Goes through a real file, so that reading, averaging and resampling are tested together.
TEST(SpeechAudio, ConvertsFilesToSixteenKilohertzMono) {
  TemporaryFolder temp("murla-engines");
  fs::path file = temp.path() / "stereo.wav";
  {
    // The writer lives in its own block and is closed there, so the file is finished before it is
    // read back.
    auto writer = AudioFileWriter::create(file, 44100, 2);
    ASSERT_TRUE(writer);
    std::vector<float> stereo;
    for (float s : tone(1.0, 44100)) {
      stereo.push_back(s);
      stereo.push_back(-s);  // the channels cancel out when averaged
    }
    ASSERT_TRUE(writer->write(stereo));
    ASSERT_TRUE(writer->close());
  }
  auto samples = SpeechAudio::loadSamples(file);
  ASSERT_TRUE(samples) << samples.error().message;
  // One second should give 16000 samples; the margin of 20 allows for the resampler's rounding at
  // the end.
  EXPECT_NEAR(static_cast<double>(samples->size()), 16000.0, 20.0);
  float peak = 0;
  for (float s : *samples) peak = std::max(peak, std::abs(s));
  // Opposite channels average to zero. Had one channel been taken alone, the peak would be about
  // 0.3.
  EXPECT_LT(peak, 1e-3f);

  auto missing = SpeechAudio::loadSamples(temp.path() / "absent.wav");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code, SpeechEngineError::Code::unsupportedAudio);
}

namespace {

// Words of `heard` that also occur in `said`, over the words of `said`.
double wordOverlap(const std::string& heard, const std::string& said) {
  // Splits at anything that isn't a letter and lowers the case, so punctuation and capitals don't
  // count as differences. An apostrophe splits too: "don't" becomes "don" and "t".
  auto words = [](const std::string& text) {
    std::vector<std::string> out;
    std::string word;
    // The added space ends the last word, which would otherwise never be pushed.
    for (char c : text + " ") {
      if (std::isalpha(static_cast<unsigned char>(c))) word += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      else if (!word.empty()) out.push_back(std::exchange(word, {}));
    }
    return out;
  };
  auto heardWords = words(heard), saidWords = words(said);
  // Guards the division below against a transcript without words.
  if (saidWords.empty()) return 0;
  int found = 0;
  // Order is ignored and a repeated word counts each time: with "the cat and the dog" said and
  // "the dog" heard, three of five words are found, which gives 0.6.
  for (const auto& w : saidWords)
    if (std::find(heardWords.begin(), heardWords.end(), w) != heardWords.end()) ++found;
  return static_cast<double>(found) / static_cast<double>(saidWords.size());
}

}  // namespace

// Reads the same file twice, once as integers directly and once through the float path, and
// compares the two.
TEST(SpeechAudio, SixteenBitSpeechReachesIntegerEnginesUnchanged) {
  auto speech = EngineTestModels::englishSpeech();
  ASSERT_FALSE(speech.empty());
  SF_INFO info{};
  SNDFILE* file = sf_open(speech[0].wav.c_str(), SFM_READ, &info);
  ASSERT_TRUE(file);
  // Sized in frames, which equals the number of samples because the file has one channel, as
  // asserted below.
  std::vector<short> original(static_cast<std::size_t>(info.frames));
  sf_read_short(file, original.data(), info.frames);
  sf_close(file);
  ASSERT_EQ(info.channels, 1);

  auto samples = SpeechAudio::loadSamples(speech[0].wav);
  ASSERT_TRUE(samples) << samples.error().message;
  const auto pcm = SpeechAudio::toPcm16(*samples);
  // This holds when no resampling takes place, since a converted signal would differ from the
  // file's integers.
  EXPECT_TRUE(std::ranges::equal(pcm, original)) << "the file's own integers, sample for sample";

  // Values beyond the range clamp to its ends, and -1.0 fits exactly while 1.0 does not. The last
  // one scales to 0.5, a tie that rounds to the even number 0.
  const std::vector<float> edges = {-2.0f, -1.0f, 1.0f, 2.0f, 0.5f / 32768.0f};
  EXPECT_EQ(SpeechAudio::toPcm16(edges), (std::vector<std::int16_t>{-32768, -32768, 32767, 32767, 0}));
}

// Needs the installed English model, as load is called with its default folder.
TEST(PocketsphinxRecognizer, TranscribesRealEnglishSpeechOffline) {
  auto recognizer = PocketsphinxRecognizer::load();
  ASSERT_TRUE(recognizer) << recognizer.error().message;
  auto speech = EngineTestModels::englishSpeech();
  ASSERT_GE(speech.size(), 2u);
  double best = 0;
  // Each recording must give some text, but the better of the two overlaps is what gets judged, so
  // one badly heard recording does not fail the test.
  for (std::size_t i = 0; i < 2; ++i) {
    auto samples = SpeechAudio::loadSamples(speech[i].wav);
    ASSERT_TRUE(samples) << samples.error().message;
    auto result = (*recognizer)->transcribe(*samples, RecognitionOptions{});
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_FALSE(result->text().empty()) << speech[i].wav;
    best = std::max(best, wordOverlap(result->text(), speech[i].transcript));
  }
  // A loose check: the recogniser is weak, but some of what was said must come through.
  EXPECT_GE(best, 0.3);
}

// An empty result and an error are different answers: silence succeeds without text, a folder
// without a model fails.
TEST(PocketsphinxRecognizer, SilenceGivesEmptyTextAndAMissingModelIsAnError) {
  auto recognizer = PocketsphinxRecognizer::load();
  ASSERT_TRUE(recognizer) << recognizer.error().message;
  // Two seconds of zeros.
  std::vector<float> silence(2 * speechSampleRate, 0.0f);
  auto result = (*recognizer)->transcribe(silence, RecognitionOptions{});
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(result->text(), "");

  // The load above has shown that the library opens, so this failure comes from the check for the
  // model's files.
  auto missing = PocketsphinxRecognizer::load("/nonexistent");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code, SpeechEngineError::Code::modelMissing);
}

// A recording fed as the live preview feeds it, 0.9 s more each time: every sample reaches the engine
// once, however many feeds there are, and the text comes from real speech.
TEST(PocketsphinxStream, FeedsDecodeOnlyTheNewSamplesOfAGrowingRecording) {
  auto stream = PocketsphinxStream::load();
  ASSERT_TRUE(stream) << stream.error().message;
  auto speech = EngineTestModels::englishSpeech();
  ASSERT_FALSE(speech.empty());
  auto samples = SpeechAudio::loadSamples(speech[1].wav);
  ASSERT_TRUE(samples) << samples.error().message;
  const std::span<const float> recording(*samples);
  // 0.9 s at 16 kHz.
  constexpr std::size_t step = 14400;
  std::string text;
  // The bound reaches one step past the end so that a last partial piece is fed. With 30000
  // samples the lengths are 14400, 28800 and 43200, the last cut to 30000; with exactly 28800 the
  // loop stops after two.
  for (std::size_t length = step; length < recording.size() + step; length += step) {
    const std::size_t now = std::min(length, recording.size());
    auto fed = (*stream)->feed(recording.first(now), {});
    ASSERT_TRUE(fed) << fed.error().message;
    EXPECT_EQ((*stream)->position(), now);
    text = *fed;
  }
  // Decoding any part again would push this total above the recording's length.
  EXPECT_EQ((*stream)->samplesDecoded(), recording.size());
  EXPECT_FALSE(text.empty());
  // Any shared word will do, since the stream runs the first pass only and its text is rougher.
  EXPECT_GT(wordOverlap(text, speech[1].transcript), 0.0) << text;

  // A shorter run is a new recording, decoded from its start.
  ASSERT_TRUE((*stream)->feed(recording.first(step), {}));
  // The total runs on over recordings while the position starts again, so this run adds one whole
  // step.
  EXPECT_EQ((*stream)->samplesDecoded(), recording.size() + step);
  // So is the next feed after restart().
  (*stream)->restart();
  ASSERT_TRUE((*stream)->feed(recording.first(2 * step), {}));
  // The two steps are decoded from the beginning. Without the restart the stream would have gone
  // on from the first step, and the total would be one step less.
  EXPECT_EQ((*stream)->samplesDecoded(), recording.size() + 3 * step);
}

// Shows that a cancelled feed keeps its place, so a later feed can continue without decoding the
// start again.
TEST(PocketsphinxStream, AStopRequestEndsTheFeedAndWhatWasDecodedStays) {
  auto stream = PocketsphinxStream::load();
  ASSERT_TRUE(stream) << stream.error().message;
  auto samples = SpeechAudio::loadSamples(EngineTestModels::englishSpeech().at(0).wav).value();
  const std::span<const float> recording(samples);
  // One second goes in first, so there is a position that the cancelled feed could lose.
  ASSERT_TRUE((*stream)->feed(recording.first(16000), {}));

  std::stop_source stopped;
  stopped.request_stop();
  // The token is checked before the first block, so a stop already requested means that no new
  // sample is decoded.
  auto cancelled = (*stream)->feed(recording, stopped.get_token());
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error().code, SpeechEngineError::Code::cancelled);
  EXPECT_EQ((*stream)->position(), 16000u);
  EXPECT_EQ((*stream)->samplesDecoded(), 16000u);

  // The recording goes on from there.
  ASSERT_TRUE((*stream)->feed(recording, {}));
  // The total equals the recording's length, so the first second was not decoded twice.
  EXPECT_EQ((*stream)->samplesDecoded(), recording.size());

  auto missing = PocketsphinxStream::load("/nonexistent");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code, SpeechEngineError::Code::modelMissing);
}

// The weight type in the header ("ftype", quantisation version × 1000 + type) of a file converted for a
// later engine: ggml aborts the process on a type it does not know, so the file must be refused first.
TEST(GgmlModelFiles, AFileMadeForALaterEngineVersionIsRefusedByName) {
  TemporaryFolder temp("murla-engines");
  struct Case {
    const char* name;
    fs::path model;
    // Counted in bytes from the start of the file. For Parakeet, 4 bytes of magic and six fields
    // of 4 bytes put the seventh at 28; for Whisper, ten fields put the eleventh at 44.
    std::streamoff ftypeOffset;  // after the magic: the 11th Whisper or 7th Parakeet header field
    std::int32_t ftype;
    bool parakeet;
  };
  const fs::path whisper = EngineTestModels::whisper(), parakeet = EngineTestModels::parakeet();
  ASSERT_FALSE(whisper.empty() || parakeet.empty());
  // The values combine version and type: 3 * 1000 + 7 is version 3 with type 7, and a plain 5 is
  // version 0 with type 5.
  for (const Case& c : {
           Case{"parakeet, later quantisation version", parakeet, 4 + 6 * 4, 3 * 1000 + 7, true},
           Case{"parakeet, unknown weight type", parakeet, 4 + 6 * 4, 2 * 1000 + 99, true},
           Case{"parakeet, type ggml refuses", parakeet, 4 + 6 * 4, 5, true},
           Case{"whisper, unknown weight type", whisper, 4 + 10 * 4, 1000 + 60, false},
       }) {
    // Just the one field differs from a model that loads, so a refusal can be put down to it.
    const fs::path file = patchedCopy(c.model, temp.path() / "ggml-later-model.bin", c.ftypeOffset, c.ftype);
    // The two loaders return different types, so the error is copied out here for the checks they
    // share.
    std::optional<SpeechEngineError> failure;
    if (c.parakeet) {
      if (auto loaded = ParakeetRecognizer::load(file); !loaded) failure = loaded.error();
    } else if (auto loaded = WhisperRecognizer::load(file); !loaded) {
      failure = loaded.error();
    }
    ASSERT_TRUE(failure) << c.name;
    const SpeechEngineError& error = *failure;
    EXPECT_EQ(error.code, SpeechEngineError::Code::modelInvalid) << c.name;
    // The message has to name the file, so that a user can tell which model was refused.
    EXPECT_NE(error.message.find("ggml-later-model.bin"), std::string::npos) << c.name << ": " << error.message;
    // Refusing a model must leave the file where it is.
    EXPECT_TRUE(fs::exists(file)) << c.name;
  }
}
