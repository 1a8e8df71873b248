/*
 * Checks the path rules against real files and folders below a TemporaryHome. Tests set
 * environment variables or write files there first and call Storage afterwards, since each call
 * reads its surroundings anew. They then compare the returned path with the expected one and,
 * where it matters, look at what exists on disk.
 */
#include "MurlaCore/Storage/StorageLocations.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "TestSupport/TemporaryHome.h"
#include "TestSupport/TestFiles.h"

namespace fs = std::filesystem;

namespace {

using TestFiles::readText;
using TestFiles::writeText;

TEST(StorageLocations, AppFolderLivesInTheUserDataFolderAndIsCreated) {
  TemporaryHome home;
  auto folder = Storage::appSupportFolder();
  ASSERT_TRUE(folder);
  EXPECT_EQ(*folder, home.appFolder());
  EXPECT_TRUE(fs::is_directory(*folder));
  EXPECT_EQ(Storage::appSupportFolder().value(), *folder) << "an existing folder is no error";

  EXPECT_EQ(Storage::modelsFolder().value(), home.appFolder() / "models");
  EXPECT_EQ(Storage::refineModelsFolder().value(), home.appFolder() / "refine-models");
  EXPECT_EQ(Storage::recordingsFolder().value(), home.appFolder() / "Recordings");
  // The path alone would not show that the call also made the folder.
  EXPECT_TRUE(fs::is_directory(home.appFolder() / "refine-models"));
  auto parakeet = Storage::parakeetModelsFolder().value();
  EXPECT_EQ(parakeet, home.home() / ".local/share/parakeet/models");
  EXPECT_TRUE(fs::is_directory(parakeet));
}

TEST(StorageLocations, XdgDataHomeIsUsedOnlyWhenAbsolute) {
  TemporaryHome home;
  ::setenv("XDG_DATA_HOME", (home.home() / "data").c_str(), 1);
  // The variable is read on each call, so the change takes effect at once. The second value is set
  // but relative, which must lead back to the default below the home folder.
  EXPECT_EQ(Storage::appSupportFolder().value(), home.home() / "data/com.quarlen.murla");
  ::setenv("XDG_DATA_HOME", "relative/data", 1);
  EXPECT_EQ(Storage::appSupportFolder().value(), home.appFolder());
}

TEST(StorageLocations, DocumentsFolderFollowsUserDirs) {
  struct Case {
    const char* name;
    const char* userDirs;  // nullptr: no file
    fs::path expected;     // relative to home unless absolute
  };
  // The "absolute" row also covers leading blanks and blanks around the equals sign. In the
  // "escaped quote" row the file itself holds a backslash before each inner quote, and the parser
  // drops those backslashes. The last two rows name the right variable but give an unusable value,
  // so the default answers.
  const Case cases[] = {
      {"no file", nullptr, "Documents"},
      {"home relative", "# comment\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_DOCUMENTS_DIR=\"$HOME/Papiere\"\n", "Papiere"},
      {"absolute", "  XDG_DOCUMENTS_DIR = \"/srv/docs\"\n", "/srv/docs"},
      {"escaped quote", "XDG_DOCUMENTS_DIR=\"$HOME/My \\\"Docs\\\"\"\n", "My \"Docs\""},
      {"relative is ignored", "XDG_DOCUMENTS_DIR=\"docs\"\n", "Documents"},
      {"unterminated is ignored", "XDG_DOCUMENTS_DIR=\"$HOME/docs\n", "Documents"},
  };
  for (const auto& c : cases) {
    // A new home for each row keeps one row's user-dirs.dirs from deciding the next.
    TemporaryHome home;
    if (c.userDirs) writeText(home.home() / ".config/user-dirs.dirs", c.userDirs);
    const fs::path expected = c.expected.is_absolute() ? c.expected : home.home() / c.expected;
    EXPECT_EQ(Storage::documentsFolder(), expected) << c.name;
    // This holds for the rows that answer "Documents" as well, because the fallback only names the
    // folder.
    EXPECT_FALSE(fs::exists(home.home() / "Documents")) << c.name << ": nothing is created";
  }
}

TEST(StorageLocations, DocumentsFolderReadsUserDirsFromXdgConfigHome) {
  TemporaryHome home;
  // The file lies in cfg and not in .config, so "Elsewhere" can only be found through
  // XDG_CONFIG_HOME. $HOME inside the value still means the home folder, not cfg.
  writeText(home.home() / "cfg/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/Elsewhere\"\n");
  ::setenv("XDG_CONFIG_HOME", (home.home() / "cfg").c_str(), 1);
  EXPECT_EQ(Storage::documentsFolder(), home.home() / "Elsewhere");
}

TEST(StorageLocations, LegacyFileIsCopiedOnceAndNeverAgain) {
  TemporaryHome home;
  writeText(home.documents() / "kiv_settings.json", "{\"old\":1}");

  // At this point the file exists only in the documents folder, so this call makes the copy.
  const fs::path location = Storage::appSupportFileURL("kiv_settings.json");
  EXPECT_EQ(location, home.appFolder() / "kiv_settings.json");
  EXPECT_EQ(readText(location), "{\"old\":1}");
  EXPECT_EQ(readText(home.documents() / "kiv_settings.json"), "{\"old\":1}") << "the legacy copy stays";

  // The application's copy changes, then the Documents copy changes too (it is newer): nothing is copied.
  writeText(location, "{\"ours\":2}");
  writeText(home.documents() / "kiv_settings.json", "{\"newer\":3}");
  // The existing destination alone stops the copy; modification times and contents are not
  // compared.
  EXPECT_EQ(Storage::appSupportFileURL("kiv_settings.json"), location);
  EXPECT_EQ(readText(location), "{\"ours\":2}");
}

TEST(StorageLocations, NoFileAnywhereGivesTheAppLocationAndCreatesNoFile) {
  TemporaryHome home;
  // With no legacy file the migration returns early, so the call creates at most the folder.
  const fs::path location = Storage::appSupportFileURL("transcription_history.json");
  EXPECT_EQ(location, home.appFolder() / "transcription_history.json");
  EXPECT_FALSE(fs::exists(location));
}

TEST(StorageLocations, FilesFallBackToDocumentsWhileTheAppFolderCannotBeMade) {
  TemporaryHome home;
  // A plain file where the folder should be makes create_directories fail. modelsFolder passes
  // that failure on, while appSupportFileURL turns to the documents folder, even though no such
  // file exists there yet.
  writeText(home.home() / ".local/share/com.quarlen.murla", "a file in the way");
  EXPECT_FALSE(Storage::appSupportFolder());
  EXPECT_FALSE(Storage::modelsFolder());
  EXPECT_EQ(Storage::appSupportFileURL("kiv_settings.json"), home.documents() / "kiv_settings.json");
}

TEST(StorageLocations, RemoveItemIfExistsRemovesFilesAndFoldersAndIgnoresMissingOnes) {
  TemporaryHome home;
  const fs::path file = home.home() / "a.wav";
  const fs::path folder = home.home() / "model";
  writeText(file, "x");
  // The nested file makes the folder non-empty, so its removal has to be recursive.
  writeText(folder / "inner/weights.bin", "y");
  Storage::removeItemIfExists(file);
  Storage::removeItemIfExists(folder);
  Storage::removeItemIfExists(home.home() / "missing");
  EXPECT_FALSE(fs::exists(file));
  EXPECT_FALSE(fs::exists(folder));

  // A dangling symbolic link is an item too; removing it leaves its target's place alone.
  fs::create_symlink(home.home() / "nowhere", home.home() / "link");
  Storage::removeItemIfExists(home.home() / "link");
  // A plain exists would follow the link to its missing target and answer false even if the link
  // were still there.
  EXPECT_FALSE(fs::exists(fs::symlink_status(home.home() / "link")));
}

}  // namespace
