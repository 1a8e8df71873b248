/*
 * Checks the JSON form of a refine model and the contents of the built-in catalog. The failure
 * cases start from a complete catalog entry and spoil one key at a time, so each failure can be
 * traced to that key. The catalog test also sends each entry through JSON and back.
 */
#include "MurlaCore/Models/RefineModel.h"

#include <gtest/gtest.h>

#include "MurlaCore/Models/RefineModelCatalog.h"

namespace {

// Covers both ways an optional can be absent: "badge" is null, while "summary" and "ggufFile" have
// no key.
TEST(RefineModel, DecodesTheShippedFormWithOptionalKeysMissingOrNull) {
  auto model = RefineModel::fromJSON(JSON::parse(
      R"({"displayName":"X","huggingFaceRepo":"a/b","accuracyStars":3,"speedStars":4,"storageSize":"1 MB","sizeBytes":1048576,"badge":null})"));
  ASSERT_TRUE(model) << model.error().message;
  EXPECT_EQ(model->badge, std::nullopt);
  EXPECT_EQ(model->summary, std::nullopt);
  EXPECT_EQ(model->ggufFile, std::nullopt);
  // The null badge is dropped on writing, the keys keep the order in which toJSON sets them, and
  // the serializer escapes the slash in "a/b".
  EXPECT_EQ(JSONCoding::serialize(model->toJSON()),
            R"({"displayName":"X","huggingFaceRepo":"a\/b","accuracyStars":3,"speedStars":4,"storageSize":"1 MB","sizeBytes":1048576})");
}

TEST(RefineModel, MissingOrMistypedRequiredKeysFail) {
  const JSON complete = RefineModelCatalog::all()[2].toJSON();
  for (const char* key : {"displayName", "huggingFaceRepo", "accuracyStars", "speedStars", "storageSize", "sizeBytes"}) {
    JSON missing = complete;
    missing.erase(key);
    EXPECT_FALSE(RefineModel::fromJSON(missing)) << "without " << key;
  }
  JSON wrong = complete;
  // Digits inside a string are not converted to an integer.
  wrong["sizeBytes"] = "943718400";
  EXPECT_FALSE(RefineModel::fromJSON(wrong));
  wrong = complete;
  // An optional key may be absent or null, but a value of the wrong type still fails the whole
  // model.
  wrong["badge"] = 3;
  EXPECT_FALSE(RefineModel::fromJSON(wrong));
  EXPECT_FALSE(RefineModel::fromJSON(JSON::array()));
}

TEST(RefineModelCatalog, FourGgufEntriesWithTheDefaultThird) {
  const auto& all = RefineModelCatalog::all();
  ASSERT_EQ(all.size(), 4u);
  // Equal addresses show that a second call returns the same vector, not a rebuilt one.
  EXPECT_EQ(&all, &RefineModelCatalog::all());
  EXPECT_EQ(all[2].huggingFaceRepo, RefineModelCatalog::defaultModelID);
  EXPECT_EQ(all[2].displayName, "Refine Default");
  EXPECT_EQ(all[2].localDirectoryName(), "bartowski_Qwen2.5-1.5B-Instruct-GGUF");
  EXPECT_EQ(all[0].badge, std::nullopt);
  const char* names[] = {"Refine Tiny", "Refine Small", "Refine Default", "Refine Large"};
  for (size_t i = 0; i < all.size(); ++i) {
    EXPECT_EQ(all[i].displayName, names[i]);
    // Must be an assertion that stops the test, since the next line dereferences the optional.
    ASSERT_TRUE(all[i].ggufFile);
    EXPECT_TRUE(all[i].ggufFile->ends_with("-Q4_K_M.gguf")) << *all[i].ggufFile;
    EXPECT_TRUE(all[i].summary);
    EXPECT_EQ(RefineModel::fromJSON(all[i].toJSON()).value(), all[i]);
  }
}

}  // namespace
