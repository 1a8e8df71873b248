// One dictation on the real services: the hotkey held with XTest while synthesised speech plays into the
// virtual microphone; on release the built-in recogniser transcribes, the word rules run, the text lands
// in another window's text field, and the history file holds the entry with its recording.
#include "TestSupport/DictationRig.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "Murla/Platform/AudioFile/AudioFileReader.h"
#include "MurlaCore/History/TranscriptionHistory.h"
#include "MurlaCore/Storage/FileWriter.h"
#include "MurlaCore/WordRules/WordRemappingApplier.h"
#include "MurlaCore/WordRules/WordRemovalApplier.h"
#include "TestSupport/PulseTestModule.h"
#include "TestSupport/QtTestRun.h"
#include "TestSupport/TemporaryHome.h"
#include "TestSupport/TestAudio.h"
#include "TestSupport/TestStack.h"

namespace {

TEST(DictationEndToEndTest, HeldHotkeyDictatesIntoTheFocusedFieldAndFilesTheRecording) {
  MURLA_REQUIRE_DISPLAY();
  MURLA_REQUIRE_PULSE();
  MURLA_REQUIRE_SESSION_BUS();
  TemporaryHome home;
  SharedRegistry::Scope registry;
  const auto speech = home.home() / "speech.wav";
  ASSERT_TRUE(TestAudio::writeDictationSpeech(speech, "hello world this is a dictation test"))
      << "espeak-ng and sox make the speech";

  DictationRig rig;
  ASSERT_EQ(rig.problem(), "");
  const auto dictation = rig.dictate(speech);
  ASSERT_TRUE(dictation) << "no text reached the field";

  // The recogniser heard something, and what arrived is its text after the word rules.
  EXPECT_FALSE(dictation->rawText.empty());
  const auto settings = Shared<MurlaSettings>(settingsFileKey()).get();
  const auto expected = WordRemappingApplier::apply(
      WordRemovalApplier::apply(dictation->rawText, settings.wordRemovals), settings.wordRemappings);
  EXPECT_EQ(dictation->fieldText.toStdString(), expected);

  // The history file holds exactly this entry, with its recording in "Recordings".
  Storage::FileWriter::flushAll();
  std::ifstream file(home.appFolder() / std::string(historyFileName));
  ASSERT_TRUE(file) << "no history file";
  std::stringstream text;
  text << file.rdbuf();
  const auto history = TranscriptionHistory::fromJSON(JSON::parse(text.str()));
  ASSERT_TRUE(history);
  ASSERT_EQ(history->history.size(), 1u);
  const auto& entry = history->history[0];
  EXPECT_EQ(entry.text, expected);
  EXPECT_EQ(entry.audioPath.parent_path(), home.appFolder() / "Recordings");
  EXPECT_TRUE(std::filesystem::is_regular_file(entry.audioPath));
  EXPECT_GT(entry.duration, 1.0);
  EXPECT_EQ(entry.sourceAppBundleID, rig.state().sourceAppBundleID);
  EXPECT_EQ(entry.sourceAppName, rig.state().sourceAppName);
}

TEST(DictationEndToEndTest, WordsPlayedAfterTheMicrophoneWentAwayAreNotTranscribed) {
  MURLA_REQUIRE_DISPLAY();
  MURLA_REQUIRE_PULSE();
  MURLA_REQUIRE_SESSION_BUS();
  TemporaryHome home;
  SharedRegistry::Scope registry;
  const auto speech = home.home() / "speech.wav";
  const auto speakers = home.home() / "speakers.wav";
  ASSERT_TRUE(TestAudio::writeDictationSpeech(speech, "hello world this is a dictation test"));
  ASSERT_TRUE(TestAudio::writeDictationSpeech(speakers, "one two three four five six seven eight nine ten"));

  DictationRig rig;
  ASSERT_EQ(rig.problem(), "");
  std::optional<WithoutTestMicrophone> unplugged;
  bool playedOnSpeakers = false;
  const auto dictation = rig.dictate(speech, std::chrono::seconds(90), [&] {
    // Mid-recording the microphone goes away; the server's default source is now the sink's monitor,
    // which hears what the speakers play.
    unplugged.emplace();
    playedOnSpeakers =
        unplugged->removed() && TestAudio::runWithEvents({"paplay", "--device=murla_test_sink", speakers.string()});
  });
  ASSERT_TRUE(playedOnSpeakers);
  ASSERT_TRUE(dictation) << "what the microphone heard before it went away is transcribed";
  std::istringstream heard(dictation->rawText);
  for (std::string word; heard >> word;)
    for (const char* spoken : {"one", "two", "three", "four", "five", "six", "seven", "eight", "nine", "ten"})
      EXPECT_NE(word, spoken) << "in \"" << dictation->rawText << "\"";
  // The filed recording ends where the microphone went away: it holds the dictation, not the speakers.
  const auto filed = readAudioFile(dictation->recording);
  const auto spoken = readAudioFile(speech);
  ASSERT_TRUE(filed && spoken);
  EXPECT_LT(filed->durationSeconds(), spoken->durationSeconds() + 1.0);
}

// On a sound server without the test desktop's sink and microphone (a user's own desktop, say) no speech
// could reach a recording: the rig says so before it tries, instead of reporting empty dictations.
TEST(DictationEndToEndTest, TheRigNamesTheTestSinkItNeedsOnAnotherSoundServer) {
  MURLA_REQUIRE_PULSE();
  TestAudio::PrivatePulseServer server;
  ASSERT_TRUE(server.running());
  TestAudio::ScopedEnvironment elsewhere("PULSE_SERVER", server.serverAddress());
  TemporaryHome home;
  SharedRegistry::Scope registry;
  DictationRig rig;
  EXPECT_NE(rig.problem().find("murla_test_sink"), std::string::npos) << rig.problem();
  EXPECT_NE(rig.problem().find("scripts/test-stack.sh"), std::string::npos) << rig.problem();
}

}  // namespace
