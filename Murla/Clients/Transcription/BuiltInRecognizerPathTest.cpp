// The "apple-speech" path on the real built-in recogniser (pocketsphinx, English), through the service.
#include <gtest/gtest.h>

#include "Murla/Clients/Transcription/BuiltInRecognizerPath.h"
#include "Murla/Clients/Transcription/TranscriptionClientLive.h"
#include "Murla/Platform/AudioFile/AudioFileWriter.h"
#include "Murla/Platform/SpeechEngines/PocketsphinxStream.h"
#include "Murla/Platform/SpeechEngines/SpeechAudio.h"
#include "MurlaCore/Storage/PrivateTempDirectory.h"
#include "TestSupport/EngineTestModels.h"

#include <unistd.h>

namespace fs = std::filesystem;

TEST(BuiltInRecognizerPath, TranscribesRealSpeechThroughTheServiceAndSilenceAsEmptyText) {
  auto builtIn = std::make_shared<PocketsphinxRecognizerPath>();
  TranscriptionClientLive service(nullptr, nullptr, builtIn);
  auto speech = EngineTestModels::englishSpeech();
  ASSERT_FALSE(speech.empty());

  auto text = service.transcribe(speech[1].wav, "apple-speech", DecodingOptions::forDictation("fr"), {}, {});
  ASSERT_TRUE(text) << text.error().message;
  EXPECT_FALSE(text->empty());

  fs::path silence = PrivateTempDirectory::file("murla-test-silence-" + std::to_string(::getpid()) + ".wav").value();
  {
    auto writer = AudioFileWriter::create(silence);
    ASSERT_TRUE(writer);
    std::vector<float> zeros(32000, 0.0f);
    ASSERT_TRUE(writer->write(zeros));
  }
  auto quiet = service.transcribe(silence, "apple-speech", DecodingOptions{}, {}, {});
  fs::remove(silence);
  ASSERT_TRUE(quiet) << quiet.error().message;
  EXPECT_EQ(*quiet, "");
}

// The live preview's calls during one recording carry its stop token: each decodes only what is new,
// from the samples in memory. Another token is another recording, and a stopped one ends the call.
TEST(BuiltInRecognizerPath, PartialTextOfOneRecordingDecodesEachSampleOnce) {
  PocketsphinxRecognizerPath builtIn;
  auto speech = EngineTestModels::englishSpeech();
  ASSERT_FALSE(speech.empty());
  const auto samples = SpeechAudio::loadSamples(speech[1].wav).value();
  const std::span<const float> recording(samples);

  std::stop_source preview;
  EXPECT_EQ(builtIn.transcribePartial(recording.first(15999), std::nullopt, preview.get_token()), std::nullopt);
  EXPECT_EQ(builtIn.previewStream(), nullptr) << "no engine work below one second";

  std::optional<std::string> partial;
  for (std::size_t length = 16000; length < recording.size() + 14400; length += 14400)
    partial = builtIn.transcribePartial(recording.first(std::min(length, recording.size())), "en", preview.get_token());
  ASSERT_TRUE(partial);
  EXPECT_FALSE(partial->empty());
  const auto stream = builtIn.previewStream();
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(stream->samplesDecoded(), recording.size());

  // The next recording's preview has a token of its own: decoded from its start.
  std::stop_source next;
  EXPECT_TRUE(builtIn.transcribePartial(recording.first(16000), "en", next.get_token()));
  EXPECT_EQ(stream->samplesDecoded(), recording.size() + 16000);
  // A stopped preview asks for nothing more.
  next.request_stop();
  EXPECT_EQ(builtIn.transcribePartial(recording, "en", next.get_token()), std::nullopt);
  EXPECT_EQ(stream->samplesDecoded(), recording.size() + 16000);

  // Without the English model there is no recogniser: code -2, and partial text is absent.
  PocketsphinxRecognizerPath missing("/nonexistent");
  auto failed = missing.transcribe(speech[1].wav, std::nullopt, {});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().domain, "AppleSpeech");
  EXPECT_EQ(failed.error().code, -2);
  EXPECT_EQ(missing.transcribePartial(recording, std::nullopt, preview.get_token()), std::nullopt);
}
