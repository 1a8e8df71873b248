#include "MurlaCore/Storage/LeftoverRecordings.h"

#include <gtest/gtest.h>

#include <algorithm>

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

}  // namespace
