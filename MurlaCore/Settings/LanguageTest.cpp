/*
 * Checks that id() looks at the code alone while equality and hashing also take in the name, and
 * that JSON reading accepts a missing or null code but no missing name.
 */
#include "MurlaCore/Settings/Language.h"

#include <gtest/gtest.h>

#include <unordered_set>

namespace {

TEST(Language, IdentityEqualityAndJSON) {
  const Language automatic{std::nullopt, "Automatic"};
  EXPECT_EQ(automatic.id(), "auto");
  const Language german{"de", "German"}, deutsch{"de", "Deutsch"};
  EXPECT_NE(german, deutsch);
  EXPECT_EQ(german.id(), deutsch.id());
  EXPECT_NE(Language(std::nullopt, "auto"), Language("auto", "auto")) << "no code equals only no code";
  std::unordered_set<Language> set{german, deutsch, german, automatic};
  // Four insertions leave three entries: the second german is a duplicate, while deutsch stays
  // because its name differs despite the same id.
  EXPECT_EQ(set.size(), 3u);

  EXPECT_EQ(Language::fromJSON(JSONCoding::parse(R"({"name":"Automatic"})").value()), automatic);
  EXPECT_EQ(Language::fromJSON(JSONCoding::parse(R"({"code":null,"name":"Automatic"})").value()), automatic);
  EXPECT_EQ(JSONCoding::serialize(automatic.toJSON()), R"({"name":"Automatic"})");
  EXPECT_EQ(JSONCoding::serialize(german.toJSON()), R"({"code":"de","name":"German"})");
  for (const char* bad : {R"({"code":"de"})", R"({"code":1,"name":"x"})", R"({"name":null})", "[]"})
    EXPECT_FALSE(Language::fromJSON(JSONCoding::parse(bad).value())) << bad;
}

}  // namespace
