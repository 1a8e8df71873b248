/*
 * Pins down how the catalogue is decoded, found on disk, flagged, named and resolved. Most tests
 * pass small hand-made lists or JSON text built from one shared valid entry; the file search runs
 * in a temporary folder, and one test reads the catalogue that ships with the application. Several
 * cases put two candidates in competition, so that they fail if the order of preference changes.
 */
#include "Murla/Features/Settings/ModelDownload/CuratedModels.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "TestSupport/TemporaryHome.h"
#include "TestSupport/TestFiles.h"

using TestFiles::writeText;

namespace {

// Also the exact text expected from serialising, so its key order and spacing must match what
// encode and serialize produce.
const std::string entry =
    R"({"displayName":"Whisper Base","internalName":"base","size":"74M","accuracyStars":2,"speedStars":5,"storageSize":"142 MB"})";

TEST(CuratedModelsTest, DecodesEveryEntryOrNone) {
  const CuratedModelInfo base{"Whisper Base", "base", "74M", 2, 5, "142 MB", false};
  struct Case {
    const char* name;
    std::string text;
    std::vector<CuratedModelInfo> expected;
  };
  // Several faulty cases start with the valid entry, to show that one bad neighbour discards it
  // too. In the extra-key case, substr(1) drops the entry's opening brace so that the new key can
  // be put in front. A rating of 2.0 is accepted as 2, while 1.5 is a wrong type.
  const std::vector<Case> cases = {
      {"one entry", "[" + entry + "]", {base}},
      {"an extra key is ignored", R"([{"extra":[1],)" + entry.substr(1) + "]", {base}},
      {"an integral number with a fraction part of zero", R"([{"displayName":"Whisper Base","internalName":"base","size":"74M","accuracyStars":2.0,"speedStars":5,"storageSize":"142 MB"}])", {base}},
      {"a repeated internalName keeps the first", "[" + entry + R"(,{"displayName":"Other","internalName":"base","size":"","accuracyStars":1,"speedStars":1,"storageSize":""}])", {base}},
      {"an entry without size", "[" + entry + R"(,{"displayName":"T","internalName":"tiny","accuracyStars":1,"speedStars":5,"storageSize":"75 MB"}])", {}},
      {"a fractional rating", "[" + entry + R"(,{"displayName":"T","internalName":"tiny","size":"","accuracyStars":1.5,"speedStars":5,"storageSize":""}])", {}},
      {"a null counts as missing", R"([{"displayName":null,"internalName":"base","size":"74M","accuracyStars":2,"speedStars":5,"storageSize":"142 MB"}])", {}},
      {"a rating given as text", R"([{"displayName":"B","internalName":"base","size":"74M","accuracyStars":"2","speedStars":5,"storageSize":"142 MB"}])", {}},
      {"a key in another case", R"([{"DisplayName":"B","internalName":"base","size":"74M","accuracyStars":2,"speedStars":5,"storageSize":"142 MB"}])", {}},
      {"an object at the top", entry, {}},
      {"not JSON", "[{", {}},
      {"an empty array", "[]", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(CuratedModels::decode(c.text), c.expected) << c.name;
}

TEST(CuratedModelsTest, EncodesTheSixStoredKeysOnly) {
  // The flag is set to true so that its absence from the output proves something; with a default
  // of false, a leak could look like a harmless extra.
  CuratedModelInfo model{"Whisper Base", "base", "74M", 2, 5, "142 MB", true};
  EXPECT_EQ(JSONCoding::serialize(model.encode()), entry);
  // Decoding leaves the flag false, so the model must be reset before the round trip can compare
  // equal.
  model.isDownloaded = false;
  EXPECT_EQ(CuratedModels::decode("[" + JSONCoding::serialize(model.encode()) + "]"), std::vector{model});
}

TEST(CuratedModelsTest, LooksInTheResourceFoldersFirstThenTheirDataFolders) {
  TemporaryHome home;
  const auto first = home.home() / "first", second = home.home() / "second";
  writeText(second / "Data" / "models.json", "[" + entry + "]");
  // A directory under the file's own name, in the folder searched first: a test for mere existence
  // would stop here and find no entries.
  std::filesystem::create_directories(first / "Data" / "models.json");
  EXPECT_EQ(CuratedModels::load({first, second}).size(), 1u) << "only in Data; a folder of that name is passed over";
  // The search now ends at this file, so the valid entry still present under Data must not show.
  writeText(second / "models.json", "[]");
  EXPECT_TRUE(CuratedModels::load({first, second}).empty()) << "the top-level file wins, even an empty one";
  // The first folder's broken file comes before the second folder's readable one and ends the
  // search with nothing.
  writeText(first / "models.json", "{");
  EXPECT_TRUE(CuratedModels::load({first, second}).empty()) << "an undecodable file is not passed over";
  EXPECT_TRUE(CuratedModels::load({home.home() / "none"}).empty());
}

TEST(CuratedModelsTest, TheShippedCatalogueListsTheParakeetModelsFirstWithTheirBadges) {
  const auto& catalogue = CuratedModels::catalog();
  // An assertion that stops the test, because the lines below index entries 0 and 1; the third
  // entry gives the loop something to check.
  ASSERT_GE(catalogue.size(), 3u);
  // Equal addresses show that both calls return the one stored list, not two equal copies.
  EXPECT_EQ(&catalogue, &CuratedModels::catalog());
  EXPECT_EQ(catalogue[0].internalName, "parakeet-tdt-0.6b-v2-coreml");
  EXPECT_EQ(catalogue[0].badge(), "BEST FOR ENGLISH");
  EXPECT_EQ(catalogue[1].internalName, "parakeet-tdt-0.6b-v3-coreml");
  EXPECT_EQ(catalogue[1].badge(), "BEST FOR MULTILINGUAL");
  for (std::size_t i = 2; i < catalogue.size(); ++i) {
    EXPECT_EQ(catalogue[i].badge(), std::nullopt) << catalogue[i].internalName;
    EXPECT_TRUE(catalogue[i].accuracyStars >= 1 && catalogue[i].accuracyStars <= 5);
    EXPECT_TRUE(catalogue[i].speedStars >= 1 && catalogue[i].speedStars <= 5);
  }
  // The trailing "*" makes this a pattern, and badges need the identifier itself.
  EXPECT_EQ((CuratedModelInfo{"", "parakeet-tdt-0.6b-v2*", "", 0, 0, "", false}.badge()), std::nullopt);
}

TEST(CuratedModelsTest, DownloadFlagsComeFromTheFirstMatchingModel) {
  // The starting flags are the opposite of the expected ones, so each entry passes only if its old
  // value is overwritten.
  const std::vector<CuratedModelInfo> catalogue = {
      {"Large", "large*", "", 5, 1, "", true},
      {"Base", "base", "", 2, 5, "", true},
      {"Tiny", "tiny", "", 1, 5, "", false},
  };
  // "large*" matches both large models; large-v2 comes first, so its false wins over the true of
  // large-v3.
  const std::vector<ModelInfo> models = {{"large-v2", false}, {"large-v3", true}, {"tiny", true}};
  auto marked = CuratedModels::markDownloaded(catalogue, models);
  EXPECT_FALSE(marked[0].isDownloaded) << "the first match is not downloaded";
  EXPECT_FALSE(marked[1].isDownloaded) << "nothing matches";
  EXPECT_TRUE(marked[2].isDownloaded);
}

TEST(CuratedModelsTest, DisplayNamesComeFromTheFirstMatchingEntryOrTheIdentifier) {
  const std::vector<CuratedModelInfo> catalogue = {
      {"Any Large", "large*", "", 0, 0, "", false},
      {"Large v3", "large-v3", "", 0, 0, "", false},
  };
  // The exact entry stands second, so the wildcard before it supplies the name.
  EXPECT_EQ(CuratedModels::deriveModelDisplayName("large-v3", catalogue), "Any Large");
  EXPECT_EQ(CuratedModels::deriveModelDisplayName("openai_whisper-base", catalogue), "Openai Whisper Base");
  EXPECT_EQ(CuratedModels::deriveModelDisplayName("TINY.en", {}), "Tiny.en");
  // The first letter takes two bytes in UTF-8, which a byte-by-byte capitaliser would leave
  // unchanged or damage.
  EXPECT_EQ(CuratedModels::deriveModelDisplayName("élan-vital", {}), "Élan Vital");
}

TEST(CuratedModelsTest, PatternsResolveOverTheListedModels) {
  const std::vector<ModelInfo> models = {{"large-v3-turbo", false}, {"large-v3", false}, {"large-v2", true}};
  // The downloaded model is chosen although it is listed last and two others match.
  EXPECT_EQ(CuratedModels::resolveModelPattern("large*", models), "large-v2");
  EXPECT_EQ(CuratedModels::resolveModelPattern("medium*", models), std::nullopt);
  // Without a wildcard the name comes back as it is, even though no listed model has it; the
  // pattern above gives nothing instead.
  EXPECT_EQ(CuratedModels::resolveModelPattern("medium", models), "medium");
}

}  // namespace
