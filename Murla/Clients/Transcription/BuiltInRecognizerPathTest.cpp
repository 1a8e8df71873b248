// The "apple-speech" path on the real built-in recogniser (pocketsphinx, English), through the service.
#include <gtest/gtest.h>

#include "Murla/Clients/Transcription/BuiltInRecognizerPath.h"
#include "Murla/Clients/Transcription/TranscriptionClientLive.h"
#include "Murla/Platform/AudioFile/AudioFileWriter.h"
#include "Murla/Platform/SpeechEngines/SpeechAudio.h"
#include "MurlaCore/Storage/PrivateTempDirectory.h"
#include "TestSupport/EngineTestModels.h"

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

int snapshotsInTemporaryFolder() {
  int count = 0;
  for (const auto& entry : fs::directory_iterator(PrivateTempDirectory::path().value()))
    if (entry.path().filename().string().starts_with("murla-apple-partial-")) ++count;
  return count;
}

}  // namespace

TEST(BuiltInRecognizerPath, TranscribesRealSpeechThroughTheServiceAndSilenceAsEmptyText) {
  auto builtIn = std::make_shared<PocketsphinxRecognizerPath>();
  TranscriptionClientLive service(nullptr, nullptr, builtIn);
  auto speech = EngineTestModels::englishSpeech();
  ASSERT_FALSE(speech.empty());

  auto text = service.transcribe(speech[1].wav, "apple-speech", DecodingOptions::forDictation("fr"), {}, {});
  ASSERT_TRUE(text) << text.error().message;
  EXPECT_FALSE(text->empty());

  // Written straight under its own name: a snapshot renamed afterwards would briefly count as a partial
  // snapshot for the other test of this file, which may run at the same time.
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

TEST(BuiltInRecognizerPath, PartialTextGoesThroughASnapshotThatIsAlwaysRemoved) {
  PocketsphinxRecognizerPath builtIn;
  auto speech = EngineTestModels::englishSpeech();
  ASSERT_FALSE(speech.empty());
  auto samples = SpeechAudio::loadSamples(speech[1].wav).value();
  const int before = snapshotsInTemporaryFolder();

  EXPECT_EQ(builtIn.transcribePartial(std::span(samples).first(15999), std::nullopt), std::nullopt);
  auto partial = builtIn.transcribePartial(samples, "en");
  ASSERT_TRUE(partial);
  EXPECT_FALSE(partial->empty());
  EXPECT_EQ(snapshotsInTemporaryFolder(), before);

  auto snapshot = PocketsphinxRecognizerPath::writePartialSnapshot(std::span(samples).first(16000));
  ASSERT_TRUE(snapshot);
  const std::string name = snapshot->filename().string();
  EXPECT_TRUE(name.starts_with("murla-apple-partial-") && name.ends_with(".wav")) << name;
  EXPECT_EQ(name.size(), std::string("murla-apple-partial-").size() + 36 + 4);
  fs::remove(*snapshot);

  // Without the English model there is no recogniser: code -2, and partial text is absent.
  PocketsphinxRecognizerPath missing("/nonexistent");
  auto failed = missing.transcribe(speech[1].wav, std::nullopt, {});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().domain, "AppleSpeech");
  EXPECT_EQ(failed.error().code, -2);
  EXPECT_EQ(missing.transcribePartial(samples, std::nullopt), std::nullopt);
  EXPECT_EQ(snapshotsInTemporaryFolder(), before);
}
