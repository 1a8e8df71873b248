#include "MurlaCore/Storage/LeftoverRecordings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <string>
#include <vector>

#include "TestSupport/TemporaryHome.h"
#include "TestSupport/TestFiles.h"

namespace fs = std::filesystem;

namespace {

TEST(LeftoverRecordings, RemovesRecordingsAndLeavesEverythingElse) {
  TemporaryHome home;
  const fs::path folder = home.home() / "runtime";
  const fs::path outside = home.home() / "kept.wav";
  for (const char* name : {"kiv-capture-1.wav", "kiv-recording-2.wav", "recording.wav",
                           "murla-apple-partial-3.wav", "kiv-capture-1-parakeet-padded.wav"})
    TestFiles::writeText(folder / name, "RIFF");
  TestFiles::writeText(folder / "notes.txt", "not a recording");
  TestFiles::writeText(folder / "sub" / "deeper.wav", "RIFF");
  TestFiles::writeText(outside, "RIFF");
  fs::create_symlink(outside, folder / "link.wav");

  EXPECT_EQ(LeftoverRecordings::remove(folder), 5U);

  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(folder)) left.push_back(entry.path().filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"link.wav", "notes.txt", "sub"}));
  EXPECT_TRUE(fs::exists(outside)) << "a link's target is not ours to remove";
  EXPECT_TRUE(fs::exists(folder / "sub" / "deeper.wav"));
}

TEST(LeftoverRecordings, MissingFolderRemovesNothing) {
  TemporaryHome home;
  EXPECT_EQ(LeftoverRecordings::remove(home.home() / "absent"), 0U);
}

// Two recordings kept in the same second get names of their own; the folder then holds both, whole.
TEST(LeftoverRecordings, KeptRecordingsGoIntoTheHistoryFolderWithoutReplacingOneAnother) {
  TemporaryHome home;
  const fs::path runtime = home.home() / "runtime";
  const auto now = std::chrono::system_clock::now();
  const std::array<std::string, 2> contents{"RIFF first", "RIFF second"};
  std::vector<fs::path> kept;
  for (const auto& text : contents) {
    const fs::path recording = runtime / "recording.wav";
    TestFiles::writeText(recording, text);
    auto place = LeftoverRecordings::keep(recording, now);
    ASSERT_TRUE(place.has_value());
    EXPECT_FALSE(fs::exists(recording));
    EXPECT_EQ(place->parent_path(), home.appFolder() / "Recordings");
    EXPECT_TRUE(place->filename().string().starts_with("unfinished-dictation-")) << *place;
    kept.push_back(*place);
  }
  ASSERT_NE(kept[0], kept[1]);
  for (std::size_t i = 0; i < kept.size(); ++i) EXPECT_EQ(TestFiles::readText(kept[i]), contents[i]);
  EXPECT_FALSE(LeftoverRecordings::keep(runtime / "gone.wav", now).has_value());
}

}  // namespace
