/*
 * Exercises the live client on real files below a temporary home, and the fake for contrast.
 * Injected clocks make file names and times predictable, and an ordinary file placed where the
 * application folder belongs makes filing fail on demand. The tests follow a recording through
 * saving, deletion, trimming of the history, and keeping with later filing. They check both the
 * answers and what is left on disk, since a failed or refused operation must leave files as they
 * were.
 */
#include "Murla/Clients/TranscriptPersistence/TranscriptPersistenceClient.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "MurlaCore/History/TranscriptionHistory.h"
#include "MurlaCore/Storage/LeftoverRecordings.h"
#include "TestSupport/FakeTranscriptPersistence.h"
#include "TestSupport/TemporaryHome.h"
#include "TestSupport/TestFiles.h"

namespace fs = std::filesystem;
using namespace std::chrono;

namespace {

using TestFiles::readText;
using TestFiles::writeText;

// A clock that stands still. The lambda copies the time, so the Clock stays valid after a
// temporary FixedClock is gone.
struct FixedClock {
  system_clock::time_point now;
  Clock clock() const {
    Clock c;
    c.now = [now = now] { return now; };
    return c;
  }
};

TEST(RecordingFileName, IsTheShortestFixedDecimalWithAPoint) {
  struct Case {
    system_clock::time_point date;
    const char* name;
  };
  // The cases cover a whole second, which needs the added ".0", fractions such as .1 that binary
  // cannot hold exactly, microseconds, and a date past the range of a signed 32-bit count.
  const Case cases[] = {
      {sys_seconds{seconds{1700000000}}, "1700000000.0.wav"},
      {sys_seconds{seconds{1700000000}} + milliseconds{500}, "1700000000.5.wav"},
      {sys_seconds{seconds{1700000000}} + milliseconds{100}, "1700000000.1.wav"},
      {sys_seconds{seconds{1765873412}} + microseconds{123456}, "1765873412.123456.wav"},
      {sys_seconds{seconds{4102444800}}, "4102444800.0.wav"},
  };
  for (const auto& c : cases) EXPECT_EQ(recordingFileName(c.date), c.name);
}

TEST(TranscriptPersistence, SaveMovesTheRecordingIntoRecordings) {
  TemporaryHome home;
  const auto client = TranscriptPersistenceClient::live(FixedClock{sys_seconds{seconds{1700000000}}}.clock());
  const fs::path recording = home.home() / "tmp/kiv-capture-1.wav";
  writeText(recording, "RIFF audio");

  // The fixed clock decides the destination: 1700000000 whole seconds give 1700000000.0.wav.
  auto saved = client.save("Hello.", recording, 2.5, "org.kde.kate", "Kate");
  ASSERT_TRUE(saved) << saved.error().message();
  EXPECT_EQ(saved->audioPath, home.appFolder() / "Recordings/1700000000.0.wav");
  EXPECT_EQ(readText(saved->audioPath), "RIFF audio");
  EXPECT_FALSE(fs::exists(recording));
  EXPECT_EQ(saved->text, "Hello.");
  EXPECT_EQ(saved->duration, 2.5);
  EXPECT_EQ(saved->sourceAppBundleID, "org.kde.kate");
  EXPECT_EQ(saved->sourceAppName, "Kate");
  EXPECT_EQ(saved->timestamp, sys_seconds{seconds{1700000000}});

  // A second recording in another second reuses the folder and gets its own identity.
  writeText(recording, "second");
  // A quarter of a second is exact in binary, giving 1700000001.25. Empty text, zero duration and
  // absent application details are accepted as they are.
  auto next = TranscriptPersistenceClient::live(FixedClock{sys_seconds{seconds{1700000001}} + milliseconds{250}}.clock())
                  .save("", recording, 0, std::nullopt, std::nullopt);
  ASSERT_TRUE(next);
  EXPECT_EQ(next->audioPath.filename(), "1700000001.25.wav");
  EXPECT_NE(next->id, saved->id);
}

TEST(TranscriptPersistence, SaveNeverReplacesAFileAndLeavesTheRecordingOnFailure) {
  TemporaryHome home;
  const auto client = TranscriptPersistenceClient::live(FixedClock{sys_seconds{seconds{1700000000}}}.clock());
  // Occupies the very name the fixed clock will produce, so the save below must collide.
  const fs::path existing = home.appFolder() / "Recordings/1700000000.0.wav";
  writeText(existing, "kept earlier");
  const fs::path recording = home.home() / "recording.wav";
  writeText(recording, "new");

  auto saved = client.save("x", recording, 1, std::nullopt, std::nullopt);
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error(), std::errc::file_exists);
  EXPECT_EQ(readText(existing), "kept earlier");
  EXPECT_EQ(readText(recording), "new");

  // The destination is still occupied as well, yet the error expected is the one for the missing
  // source.
  auto missing = client.save("x", home.home() / "missing.wav", 1, std::nullopt, std::nullopt);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), std::errc::no_such_file_or_directory);
}

TEST(TranscriptPersistence, SaveFailsWhenTheAppFolderCannotBeMade) {
  TemporaryHome home;
  // A regular file where the application folder belongs keeps the Recordings folder from being
  // made, so save fails before it touches the recording.
  writeText(home.home() / ".local/share/com.quarlen.murla", "a file in the way");
  const fs::path recording = home.home() / "recording.wav";
  writeText(recording, "audio");
  EXPECT_FALSE(TranscriptPersistenceClient::live().save("x", recording, 1, std::nullopt, std::nullopt));
  EXPECT_TRUE(fs::exists(recording));
}

TEST(TranscriptPersistence, DeleteAudioRemovesOnlyRecordingsInsideTheRecordingsFolder) {
  TemporaryHome home;
  const auto client = TranscriptPersistenceClient::live();
  const fs::path recordings = home.appFolder() / "Recordings";
  writeText(recordings / "1.0.wav", "a");
  writeText(home.appFolder() / "kiv_settings.json", "{}");
  writeText(home.home() / "important.txt", "mine");
  // A link inside Recordings that leads back out to the home folder; a check on the path's text
  // alone would accept what lies behind it.
  fs::create_directory_symlink(home.home(), recordings / "escape");

  auto transcriptAt = [](fs::path path) { return Transcript{Uuid::random(), {}, "", std::move(path), 0, {}, {}}; };
  EXPECT_TRUE(client.deleteAudio(transcriptAt(recordings / "1.0.wav")));
  EXPECT_FALSE(fs::exists(recordings / "1.0.wav"));
  // The parent folder still resolves, so the path passes the inside check although the file itself
  // is gone.
  EXPECT_TRUE(client.deleteAudio(transcriptAt(recordings / "1.0.wav"))) << "an already missing file is no error";

  // Each path fails for its own reason: the first lies elsewhere, the next two leave the folder
  // once ".." and the link are resolved, the folder itself has the application folder as parent,
  // "." is no entry name, "relative.wav" is not absolute, and "/" has no file name.
  const fs::path outside[] = {
      home.home() / "important.txt",
      recordings / "../kiv_settings.json",
      recordings / "escape/important.txt",
      recordings,
      recordings / ".",
      "relative.wav",
      "/",
  };
  for (const auto& path : outside) {
    auto refused = client.deleteAudio(transcriptAt(path));
    ASSERT_FALSE(refused) << path;
    EXPECT_EQ(refused.error(), std::errc::operation_not_permitted) << path;
  }
  // The refusals must also have had no effect: the targets outside and the folder itself are still
  // there.
  EXPECT_EQ(readText(home.home() / "important.txt"), "mine");
  EXPECT_TRUE(fs::exists(home.appFolder() / "kiv_settings.json"));
  EXPECT_TRUE(fs::is_directory(recordings));
}

TEST(TranscriptPersistence, TrimmingDeletesOnlyTheDroppedEntriesAudio) {
  TemporaryHome home;
  TranscriptionHistory history;
  std::vector<Transcript> filed;
  for (int i = 0; i < 4; ++i) {
    const fs::path recording = home.home() / ("r" + std::to_string(i) + ".wav");
    writeText(recording, std::to_string(i));
    // A new client for each round moves the time on by a second, so that the four files do not
    // collide on one name.
    auto client = TranscriptPersistenceClient::live(FixedClock{sys_seconds{seconds{1700000000 + i}}}.clock());
    auto saved = client.save(std::to_string(i), recording, 1, std::nullopt, std::nullopt);
    ASSERT_TRUE(saved);
    filed.push_back(*saved);
    // With a limit of 2, the first two rounds drop nothing; inserting "2" drops "0" and inserting
    // "3" drops "1". What insertNewest returns is exactly what loses its audio.
    for (const auto& dropped : history.insertNewest(*saved, 2)) ASSERT_TRUE(client.deleteAudio(dropped));
  }
  ASSERT_EQ(history.history.size(), 2u);
  EXPECT_EQ(history.history[0].text, "3");
  EXPECT_EQ(history.history[1].text, "2");
  EXPECT_FALSE(fs::exists(filed[0].audioPath));
  EXPECT_FALSE(fs::exists(filed[1].audioPath));
  EXPECT_TRUE(fs::exists(filed[2].audioPath));
  EXPECT_TRUE(fs::exists(filed[3].audioPath));
}

// A recording that could not be filed waits in the kept folder with its transcript, out of reach of the
// clean-up of leftover recordings, and is filed later under the identity and time it was kept with.
TEST(TranscriptPersistence, KeptRecordingsAreFiledLaterOldestFirstUnderTheirOwnTime) {
  TemporaryHome home;
  const fs::path temporary = home.home() / "runtime";
  const fs::path kept = temporary / "Unfiled";
  // Stands in for the default kept folder, creating it on demand so that the first keep finds it.
  auto keptFolder = [&]() -> std::expected<fs::path, std::error_code> {
    fs::create_directories(kept);
    return kept;
  };
  // The Recordings folder cannot be made: filing fails as on a full disk.
  writeText(home.home() / ".local/share/com.quarlen.murla", "in the way");
  Clock ticking;  // a second later at every call: each filing gets a file name of its own
  // The counter is shared, so copies of the clock go on counting together. A successful save reads
  // the clock twice, for the name and for the time, so the two filings are named 1800000000.0.wav
  // and 1800000002.0.wav. The failed attempt does not reach the clock.
  ticking.now = [next = std::make_shared<int>(0)] { return Clock::Date{sys_seconds{seconds{1800000000 + (*next)++}}}; };
  const auto client = TranscriptPersistenceClient::live(ticking, keptFolder);
  std::vector<Transcript> unfiled;
  // unfiled[0] thus carries the later time 1700000002 and unfiled[1] the earlier 1700000001, so
  // filing in order of keeping would be noticed.
  for (int i : {2, 1}) {  // kept in another order than dictated
    const fs::path recording = temporary / ("kiv-capture-" + std::to_string(i) + ".wav");
    writeText(recording, "audio " + std::to_string(i));
    unfiled.push_back({Uuid::random(), sys_seconds{seconds{1700000000 + i}}, "text " + std::to_string(i), recording,
                       1.5, "org.kde.kate", "Kate"});
    ASSERT_TRUE(client.keep(unfiled.back()));
    EXPECT_FALSE(fs::exists(recording));
  }
  // The clean-up runs on the folder around the kept one and must find nothing to remove.
  EXPECT_EQ(LeftoverRecordings::remove(temporary), 0u);
  EXPECT_TRUE(client.fileKept().empty()) << "still no room";
  // Two recordings and two records: the failed attempt stopped at the first and took nothing away.
  EXPECT_EQ(std::distance(fs::directory_iterator(kept), fs::directory_iterator()), 4) << "both kept, with their records";

  // Clears the obstacle, so the same client can now file what it could not before.
  fs::remove(home.home() / ".local/share/com.quarlen.murla");
  const auto filed = client.fileKept();
  ASSERT_EQ(filed.size(), 2u);
  for (std::size_t i = 0; i < filed.size(); ++i) {
    // Oldest first reverses the order of keeping: filed[0] is unfiled[1], whose audio reads "audio
    // 1".
    const Transcript& original = unfiled[1 - i];
    EXPECT_EQ(filed[i].id, original.id);
    EXPECT_EQ(filed[i].timestamp, original.timestamp);
    EXPECT_EQ(filed[i].text, original.text);
    EXPECT_EQ(filed[i].duration, 1.5);
    EXPECT_EQ(filed[i].sourceAppName, "Kate");
    EXPECT_EQ(filed[i].audioPath.parent_path(), home.appFolder() / "Recordings");
    EXPECT_EQ(readText(filed[i].audioPath), "audio " + std::to_string(i + 1));
  }
  // Both the recordings and their records have left, which is why the next call has nothing to
  // file.
  EXPECT_TRUE(fs::is_empty(kept));
  EXPECT_TRUE(client.fileKept().empty()) << "each is filed once";

  // A record whose recording went missing is dropped; an unreadable one is left for a person to look at.
  const fs::path gone = temporary / "gone.wav";
  writeText(gone, "audio");
  ASSERT_TRUE(client.keep({Uuid::random(), {}, "gone", gone, 1, {}, {}}));
  // Removes just the recording, leaving a readable record that points at nothing.
  for (const auto& entry : fs::directory_iterator(kept))
    if (entry.path().extension() == ".wav") fs::remove(entry.path());
  writeText(kept / "broken.json", "{");
  EXPECT_TRUE(client.fileKept().empty());
  // The one entry left is the broken record: the orphaned one was deleted, while the unparsable
  // one was merely skipped.
  EXPECT_EQ(std::distance(fs::directory_iterator(kept), fs::directory_iterator()), 1);
  EXPECT_TRUE(fs::exists(kept / "broken.json"));
}

TEST(TranscriptPersistence, TheFakeTouchesNoFile) {
  TemporaryHome home;
  const fs::path recording = home.home() / "recording.wav";
  writeText(recording, "audio");
  const auto client = fakeTranscriptPersistence();
  auto saved = client.save("words", recording, 3, "id", "name");
  ASSERT_TRUE(saved);
  // The fake ignores its arguments and answers a fixed empty transcript.
  EXPECT_EQ(saved->text, "");
  EXPECT_EQ(saved->duration, 0);
  EXPECT_EQ(saved->audioPath, fs::path("/"));
  EXPECT_EQ(saved->sourceAppName, std::nullopt);
  EXPECT_TRUE(fs::exists(recording));
  // The live client refuses "/", so success here shows that the fake applies no path check.
  EXPECT_TRUE(client.deleteAudio(*saved));
  // Not even the application folder was created.
  EXPECT_FALSE(fs::exists(home.appFolder()));
}

}  // namespace
