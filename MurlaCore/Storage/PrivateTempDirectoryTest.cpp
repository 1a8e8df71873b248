#include "MurlaCore/Storage/PrivateTempDirectory.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#include "TestSupport/TemporaryFolder.h"

namespace fs = std::filesystem;

namespace {

mode_t modeOf(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(lstat(p.c_str(), &st), 0) << p;
  return st.st_mode & 0777;
}

TEST(PrivateTempDirectory, PreferredLocationFollowsTheRuntimeFolderOnlyWhenAbsolute) {
  struct Case {
    const char* name;
    std::optional<std::string> runtime;
    const char* expected;
  };
  const Case cases[] = {
      {"runtime folder", "/run/user/1000", "/run/user/1000/com.quarlen.murla"},
      {"unset", std::nullopt, "/tmp/com.quarlen.murla-1000"},
      {"empty", "", "/tmp/com.quarlen.murla-1000"},
      {"relative is ignored", "run/user", "/tmp/com.quarlen.murla-1000"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(PrivateTempDirectory::preferredLocation(c.runtime, "/tmp", 1000), fs::path(c.expected)) << c.name;
}

TEST(PrivateTempDirectory, CreatesTheFolderOwnerOnlyAndNarrowsAWideOne) {
  TemporaryFolder scratch("murla-tmptest");
  const fs::path folder = scratch.path() / "private";
  ASSERT_TRUE(PrivateTempDirectory::ensurePrivate(folder));
  EXPECT_EQ(modeOf(folder), 0700u);

  ASSERT_EQ(chmod(folder.c_str(), 0777), 0);
  ASSERT_TRUE(PrivateTempDirectory::ensurePrivate(folder));
  EXPECT_EQ(modeOf(folder), 0700u);
}

TEST(PrivateTempDirectory, RefusesALinkAFileAndAForeignFolder) {
  TemporaryFolder scratch("murla-tmptest");
  const fs::path target = scratch.path() / "elsewhere";
  fs::create_directory(target);
  const fs::path link = scratch.path() / "link";
  fs::create_directory_symlink(target, link);
  const fs::path file = scratch.path() / "file";
  std::ofstream(file) << "x";
  const fs::path foreign = scratch.path() / "foreign";
  fs::create_directory(foreign);
  const bool canChown = chown(foreign.c_str(), 4242, 4242) == 0;  // only as root

  EXPECT_FALSE(PrivateTempDirectory::ensurePrivate(link));
  EXPECT_FALSE(PrivateTempDirectory::ensurePrivate(file));
  if (canChown) {
    auto result = PrivateTempDirectory::ensurePrivate(foreign);
    ASSERT_FALSE(result);
    EXPECT_NE(result.error().message().find("another user"), std::string::npos) << result.error().message();
  }
  EXPECT_FALSE(PrivateTempDirectory::ensurePrivate(scratch.path() / "missing-parent" / "x"));
}

TEST(PrivateTempDirectory, ChoosesTheRuntimeFolderElseTheTemporaryOneElseAFreshOne) {
  TemporaryFolder runtime("murla-tmptest");
  TemporaryFolder temp("murla-tmptest");
  const unsigned uid = geteuid();
  const fs::path shared = temp.path() / ("com.quarlen.murla-" + std::to_string(uid));

  auto inRuntime = PrivateTempDirectory::choose(runtime.path().string(), temp.path(), uid);
  ASSERT_TRUE(inRuntime);
  EXPECT_EQ(*inRuntime, runtime.path() / "com.quarlen.murla");

  // A runtime folder that does not exist: the temporary directory serves.
  auto inTemp = PrivateTempDirectory::choose((runtime.path() / "gone").string(), temp.path(), uid);
  ASSERT_TRUE(inTemp);
  EXPECT_EQ(*inTemp, shared);

  // Someone planted a link under our name in the shared directory: never follow it.
  fs::remove(shared);
  const fs::path planted = temp.path() / "planted";
  fs::create_directory(planted);
  fs::create_directory_symlink(planted, shared);
  auto fresh = PrivateTempDirectory::choose(std::nullopt, temp.path(), uid);
  ASSERT_TRUE(fresh);
  EXPECT_NE(*fresh, shared);
  EXPECT_EQ(fresh->parent_path(), temp.path());
  EXPECT_EQ(modeOf(*fresh), 0700u);
}

TEST(PrivateTempDirectory, ProcessFolderIsPrivateAndStable) {
  auto folder = PrivateTempDirectory::path();
  ASSERT_TRUE(folder) << folder.error().message();
  EXPECT_EQ(modeOf(*folder), 0700u);
  auto file = PrivateTempDirectory::file("recording.wav");
  ASSERT_TRUE(file);
  EXPECT_EQ(file->parent_path(), *folder);
  EXPECT_EQ(*PrivateTempDirectory::path(), *folder);
}

}  // namespace
