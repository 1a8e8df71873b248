/*
 * Checks listing order and the limits of deletion against real folders, files and links built
 * under one temporary root. environment() points the four bases at subfolders of that root, so the
 * process environment and the user's own models play no part. The "outside" folder lies under none
 * of the bases, and links into it show whether deletion strays.
 */
#include "Murla/Clients/Transcription/Parakeet/ParakeetModelFolders.h"

#include <gtest/gtest.h>

#include <fstream>

#include "TestSupport/TemporaryFolder.h"

namespace fs = std::filesystem;
using ParakeetModelFolders::SearchEnvironment;

// The helpers' names are this file's own: a unity build compiles it in one unit with its neighbours.
namespace ParakeetModelFoldersTest {
namespace {

const std::string v2(rawValue(ParakeetModel::englishV2));
const std::string v3(rawValue(ParakeetModel::multilingualV3));

class FoldersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* dir : {"xdg", "data", "app", "home", "outside"}) fs::create_directories(root_ / dir);
  }
  SearchEnvironment environment(bool withXdg = true) const {
    SearchEnvironment env;
    if (withXdg) env.xdgCacheHome = root_ / "xdg";
    env.userDataFolder = root_ / "data";
    env.appStorageFolder = root_ / "app";
    env.home = root_ / "home";
    return env;
  }
  // The base may be a longer path such as "app/cache"; the fixed part must match the entries of
  // vendorDirs.
  fs::path store(const std::string& base) const { return root_ / base / "parakeet/models"; }
  void makeModel(const fs::path& folder) const {
    fs::create_directories(folder);
    std::ofstream(folder / "model.bin") << "weights";
  }

  TemporaryFolder root_{"murla-parakeet"};
};

TEST_F(FoldersTest, ExactFoldersForEveryBaseAndStoreThenPrefixMatches) {
  auto withoutXdg = ParakeetModelFolders::candidateDirectories(ParakeetModel::englishV2, environment(false));
  // Three bases × two stores give 6 exact paths, although no store exists yet. Each base takes two
  // slots, hence the even indexes below.
  ASSERT_EQ(withoutXdg.size(), 6u);
  EXPECT_EQ(withoutXdg[0], store("data") / v2);
  EXPECT_EQ(withoutXdg[2], store("app/cache") / v2);
  EXPECT_EQ(withoutXdg[4], store("home/.cache") / v2);

  makeModel(store("data") / v3);
  makeModel(store("data") / (v3 + "-old"));
  // Neither this hidden folder nor the upper-case one after it may be listed.
  makeModel(store("data") / ("." + v3));
  makeModel(store("data") / "PARAKEET-TDT-0.6B-V3-COREML");
  makeModel(store("data") / v2);
  auto all = ParakeetModelFolders::candidateDirectories(ParakeetModel::multilingualV3, environment());
  // The xdg base fills slots 0 and 1, so the data base starts at 2 with its exact folder and then
  // the "-old" match. In total, 4 bases × 2 stores give 8 exact paths, plus "-old" once per store
  // pass.
  std::vector<fs::path> fromData(all.begin() + 2, all.begin() + 4);
  EXPECT_EQ(fromData, (std::vector<fs::path>{store("data") / v3, store("data") / (v3 + "-old")}));
  EXPECT_EQ(all.size(), 8u + 2u);  // the second store entry lists the same folder again
  EXPECT_EQ(all[0], store("xdg") / v3);
}

TEST_F(FoldersTest, DeletionRemovesTheVariantsFoldersOnlyAndReportsWhetherAnyExisted) {
  auto env = environment();
  env.xdgCacheHome = root_ / "app/cache";  // as set at launch: the same folder twice
  makeModel(store("app/cache") / v2);
  makeModel(store("data") / (v2 + "-partial"));
  // This folder and the text file share a store with a folder that gets deleted, so removing too
  // much of the store would show here.
  makeModel(store("data") / v3);
  std::ofstream(store("data") / "unrelated.txt") << "keep";

  EXPECT_TRUE(ParakeetModelFolders::deleteCandidates(ParakeetModel::englishV2, env));
  EXPECT_FALSE(fs::exists(store("app/cache") / v2));
  EXPECT_FALSE(fs::exists(store("data") / (v2 + "-partial")));
  EXPECT_TRUE(fs::exists(store("data") / v3 / "model.bin"));
  EXPECT_TRUE(fs::exists(store("data") / "unrelated.txt"));
  for (const char* base : {"xdg", "data", "app", "home"}) EXPECT_TRUE(fs::is_directory(root_ / base)) << base;
  EXPECT_TRUE(fs::is_directory(store("data")));

  // The exact paths are still listed, but none exists any more, so the answer turns false.
  EXPECT_FALSE(ParakeetModelFolders::deleteCandidates(ParakeetModel::englishV2, env));  // nothing left
}

TEST_F(FoldersTest, DeletionNeverFollowsLinksOutOfTheBases) {
  makeModel(root_ / "outside" / v3);
  std::ofstream(root_ / "outside" / "precious.txt") << "keep";
  // A candidate that is a link to a folder elsewhere, a candidate that is a file, and a whole store
  // reached through a link.
  fs::create_directories(store("data"));
  // The link's name passes the prefix match, so it becomes a candidate and only the file type
  // check keeps it from being removed.
  fs::create_directory_symlink(root_ / "outside" / v3, store("data") / (v3 + "-link"));
  std::ofstream(store("data") / (v3 + ".txt")) << "a file";
  fs::create_directories(root_ / "home/.cache");
  // Makes the store under home/.cache resolve to outside/models, where the next line puts a real
  // folder with the exact name. It would pass the type and parent checks; noLinkBelow() refuses it
  // because the first component below the base is a link.
  fs::create_directory_symlink(root_ / "outside", root_ / "home/.cache/parakeet");
  fs::create_directories(root_ / "outside/models" / v3);

  // True although nothing is removed: existing at a candidate path is enough.
  EXPECT_TRUE(ParakeetModelFolders::deleteCandidates(ParakeetModel::multilingualV3, environment()));
  EXPECT_TRUE(fs::exists(root_ / "outside" / v3 / "model.bin"));
  EXPECT_TRUE(fs::exists(root_ / "outside/models" / v3));
  EXPECT_TRUE(fs::exists(root_ / "outside/precious.txt"));
  EXPECT_TRUE(fs::is_symlink(store("data") / (v3 + "-link")));
  EXPECT_TRUE(fs::exists(store("data") / (v3 + ".txt")));
}

}  // namespace
}  // namespace ParakeetModelFoldersTest
