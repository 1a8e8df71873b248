/*
 * Runs the file operations on real files in temporary folders and checks both the results and what
 * is left on the disk. Besides plain success and failure, it kills a writing process at unplanned
 * moments to show that replacement is all or nothing, and moves a file between two file systems to
 * reach the copying path. The move tests check source and destination after a refusal, since a
 * wrong error code and a lost file are different failures.
 */
#include "MurlaCore/Storage/FileOperations.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "MurlaCore/Storage/JSONCoding.h"
#include "TestSupport/TemporaryFolder.h"
#include "TestSupport/TemporaryHome.h"
#include "TestSupport/TestFiles.h"

namespace fs = std::filesystem;

namespace {

using TestFiles::readText;

// Sorted because directory_iterator gives entries in no set order. Hidden names are listed too, so
// a leftover temporary file with its leading dot would show up.
std::vector<std::string> folderEntries(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(FileOperations, AtomicWriteCreatesAndReplacesLeavingNoTemporaryFile) {
  TemporaryHome home;
  const fs::path file = home.home() / "kiv_settings.json";
  ASSERT_TRUE(Storage::writeFileAtomically(file, "first"));
  EXPECT_EQ(readText(file), "first");
  ::chmod(file.c_str(), 0640);
  // The mode was just set to 0640, which differs from what a newly created file would normally
  // get, so the check below can tell a kept mode from a default one.
  ASSERT_TRUE(Storage::writeFileAtomically(file, "second, longer"));
  EXPECT_EQ(readText(file), "second, longer");
  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u) << "a replaced file keeps its mode";
  EXPECT_EQ(folderEntries(home.home()), std::vector<std::string>{"kiv_settings.json"});
}

TEST(FileOperations, AtomicWriteIntoAMissingFolderFailsAndCreatesNothing) {
  TemporaryHome home;
  // Opening the temporary file fails with ENOENT, which is not a name clash, so the write gives up
  // on its first attempt.
  auto written = Storage::writeFileAtomically(home.home() / "missing/kiv_settings.json", "x");
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), std::errc::no_such_file_or_directory);
  EXPECT_TRUE(folderEntries(home.home()).empty());
}

// A writer killed at arbitrary moments of a write loop must always leave a complete file behind.
TEST(FileOperations, KilledWriterLeavesTheOldOrTheNewFileNeverATornOne) {
  TemporaryHome home;
  const fs::path file = home.home() / "transcription_history.json";
  // A valid starting file means that even a kill before the first rename would leave something to
  // parse. Its -1 cannot be mistaken for a number written by the child, which counts from 0.
  ASSERT_TRUE(Storage::writeFileAtomically(file, R"({"n":-1,"pad":"","end":-1})"));
  for (int round = 0; round < 10; ++round) {
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(pipeFds[0]);
      // A large pad makes each write take longer, so the kill is likelier to land in the middle of
      // one. Its length grows by 1000 each round.
      const std::string pad(200000 + round * 1000, 'x');
      for (int n = 0;; ++n) {
        JSON value = {{"n", n}, {"pad", pad}, {"end", n}};
        // _exit leaves the forked child without running exit handlers or flushing stdio buffers
        // copied from the parent. The codes 2 and 3 tell a failed file write from a failed pipe
        // write.
        if (!Storage::writeFileAtomically(file, JSONCoding::serialize(value))) ::_exit(2);
        const char tick = 1;
        if (::write(pipeFds[1], &tick, 1) != 1) ::_exit(3);
      }
    }
    ::close(pipeFds[1]);
    // Wait for a few completed writes (the child keeps writing meanwhile), then kill it mid-loop.
    char ticks[5];
    size_t got = 0;
    while (got < sizeof ticks) {
      // The parent has closed its own write end, so if the child dies early read returns 0 here
      // instead of blocking for good.
      const ssize_t n = ::read(pipeFds[0], ticks + got, sizeof ticks - got);
      ASSERT_GT(n, 0) << "the writer stopped early";
      got += static_cast<size_t>(n);
    }
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(pipeFds[0]);
    // Confirms that the signal ended the child; one that left through _exit would fail here.
    ASSERT_TRUE(WIFSIGNALED(status));

    auto parsed = JSONCoding::parse(readText(file));
    ASSERT_TRUE(parsed) << "round " << round << ": " << parsed.error().message;
    // Equal numbers in both fields show that the contents come from a single write.
    EXPECT_EQ((*parsed)["n"], (*parsed)["end"]);
    // A tick is sent only after its write has returned, so five ticks mean that writes 0 to 4 are
    // done and the number is at least 3.
    EXPECT_GE((*parsed)["n"].get<int>(), 3);
  }
}

TEST(FileOperations, MoveNeverReplacesAnExistingFile) {
  TemporaryHome home;
  const fs::path source = home.home() / "recording.wav";
  const fs::path target = home.home() / "kept.wav";
  // The stream is a temporary, closed at the end of the statement, so its text is in the file
  // before the move begins.
  std::ofstream(source) << "new";
  std::ofstream(target) << "old";
  auto moved = Storage::moveFileNoReplace(source, target);
  ASSERT_FALSE(moved);
  EXPECT_EQ(moved.error(), std::errc::file_exists);
  EXPECT_EQ(readText(target), "old");
  EXPECT_EQ(readText(source), "new") << "the source stays where it was";

  fs::remove(target);
  ASSERT_TRUE(Storage::moveFileNoReplace(source, target));
  EXPECT_EQ(readText(target), "new");
  EXPECT_FALSE(fs::exists(source));

  // The source has just been moved away, so this is a move of a file that does not exist.
  auto missing = Storage::moveFileNoReplace(source, home.home() / "other.wav");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), std::errc::no_such_file_or_directory);
}

TEST(FileOperations, MoveAcrossFileSystemsCopiesThenRemovesAndStillNeverReplaces) {
  TemporaryHome home;
  struct stat homeInfo {}, shmInfo {};
  // Different device numbers are what make the rename answer EXDEV. If both folders are on one
  // device, the copy would not run and the test is skipped.
  if (::stat(home.home().c_str(), &homeInfo) != 0 || ::stat("/dev/shm", &shmInfo) != 0 ||
      homeInfo.st_dev == shmInfo.st_dev)
    GTEST_SKIP() << "needs /dev/shm on another file system than the temporary folder";
  const TemporaryFolder shm("murla-move", "/dev/shm");
  const fs::path source = shm / "recording.wav";
  // 100000 bytes exceed the 65536-byte copy buffer, so the copy needs more than one round, at best
  // 65536 and then 34464.
  std::ofstream(source) << std::string(100000, 'a');
  const fs::path target = home.home() / "1700000000.0.wav";
  std::ofstream(target) << "old";
  // Here the refusal comes from the exclusive open of the copy rather than from the rename.
  EXPECT_EQ(Storage::moveFileNoReplace(source, target).error(), std::errc::file_exists);
  EXPECT_EQ(readText(target), "old");
  fs::remove(target);
  ASSERT_TRUE(Storage::moveFileNoReplace(source, target));
  EXPECT_EQ(readText(target), std::string(100000, 'a'));
  EXPECT_FALSE(fs::exists(source));
}

TEST(FileOperations, SetAsideUsesADatedNameAndNeverReplacesAnEarlierOne) {
  TemporaryHome home;
  const fs::path file = home.home() / "kiv_settings.json";
  // A fixed moment gives both calls the same stamp, 20261216T083612Z, and so forces the name clash
  // that the second call has to resolve.
  const auto moment = std::chrono::sys_days{std::chrono::year{2026} / 12 / 16} + std::chrono::hours{8} +
                      std::chrono::minutes{36} + std::chrono::seconds{12};
  std::ofstream(file) << "broken 1";
  EXPECT_EQ(Storage::setAside(file, moment).value(), home.home() / "kiv_settings.json.corrupt-20261216T083612Z");
  std::ofstream(file) << "broken 2";
  EXPECT_EQ(Storage::setAside(file, moment).value(), home.home() / "kiv_settings.json.corrupt-20261216T083612Z-2");
  EXPECT_EQ(readText(home.home() / "kiv_settings.json.corrupt-20261216T083612Z"), "broken 1");
  EXPECT_FALSE(fs::exists(file));
}

TEST(FileOperations, ReadFileIfExistsTellsMissingFromUnreadable) {
  TemporaryHome home;
  EXPECT_EQ(Storage::readFileIfExists(home.home() / "missing").value(), std::nullopt);
  // Opening a folder for reading succeeds; it is the first read that fails, so the result is an
  // error and not an empty optional.
  EXPECT_FALSE(Storage::readFileIfExists(home.home())) << "a folder is not a file";
  std::ofstream(home.home() / "f") << "text";
  EXPECT_EQ(Storage::readFileIfExists(home.home() / "f").value(), "text");
}

}  // namespace
