/*
 * Checks the pattern rules at two levels: resolve, which picks one name from a candidate list, and
 * matches, which tests one name. The resolve cases are a table in which the order of the
 * candidates matters, since ties go to the earlier one. A last test covers the exact lookup of the
 * Parakeet identifiers.
 */
#include "MurlaCore/Models/ModelPatternMatcher.h"

#include <gtest/gtest.h>

#include "MurlaCore/Models/ParakeetModel.h"

namespace {

using ModelPatternMatcher::Candidate;

// In the case with three candidates, "medium" drops out because others are downloaded,
// "medium-turbo" is passed over, and "medium-en" remains. With a single downloaded turbo, that one
// wins over a plain name still to download.
TEST(ModelPatternMatcher, ResolvePrefersDownloadedThenNonTurbo) {
  struct Case {
    const char* name;
    const char* pattern;
    std::vector<Candidate> candidates;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"plain pattern comes back unchanged", "medium", {}, "medium"},
      {"plain pattern even when other names exist", "medium", {{"small", true}}, "medium"},
      {"wildcard over nothing", "*medium*", {}, std::nullopt},
      {"wildcard without a match", "*large*", {{"medium", true}}, std::nullopt},
      {"downloaded wins and turbo is passed over", "*medium*",
       {{"medium", false}, {"medium-turbo", true}, {"medium-en", true}}, "medium-en"},
      {"a downloaded turbo beats one still to download", "*medium*", {{"medium-turbo", true}, {"medium", false}},
       "medium-turbo"},
      {"all turbo gives the first", "*large*", {{"large-v3-turbo", false}, {"large-TURBO-q5", false}},
       "large-v3-turbo"},
      {"turbo in any case", "large*", {{"large-v3_Turbo", false}, {"large-v3", false}}, "large-v3"},
      {"caller's order decides", "small*", {{"small.en", false}, {"small", false}}, "small.en"},
      {"question mark", "medium?en", {{"medium-en", false}, {"medium.en", false}}, "medium-en"},
      {"star matches slash", "openai/*", {{"openai/whisper-small", false}}, "openai/whisper-small"},
  };
  for (const auto& c : cases) EXPECT_EQ(ModelPatternMatcher::resolve(c.pattern, c.candidates), c.expected) << c.name;
}

TEST(ModelPatternMatcher, MatchesUsesFnmatchOnlyForWildcardPatterns) {
  EXPECT_FALSE(ModelPatternMatcher::matches("Medium", "medium"));
  EXPECT_TRUE(ModelPatternMatcher::matches("medium?en", "medium-en"));
  EXPECT_FALSE(ModelPatternMatcher::matches("*Medium*", "medium"));
  EXPECT_TRUE(ModelPatternMatcher::matches("[ab]", "[ab]")) << "a bracket expression alone is plain text";
  EXPECT_FALSE(ModelPatternMatcher::matches("[ab]", "a"));
  // The star makes this a wildcard pattern, so the brackets now act as a character set.
  EXPECT_TRUE(ModelPatternMatcher::matches("[ab]*", "a-model"));
  // The C++ literal holds a star, a backslash and a question mark: the name must end in a real
  // "?".
  EXPECT_TRUE(ModelPatternMatcher::matches("*\\?", "what?"));
  EXPECT_FALSE(ModelPatternMatcher::matches("*\\?", "whatx"));
  // A leading dot needs no explicit match, because fnmatch is called without FNM_PERIOD.
  EXPECT_TRUE(ModelPatternMatcher::matches("*", ".hidden"));
}

TEST(ParakeetModel, IdentifiersAreExactAndCaseSensitive) {
  EXPECT_EQ(parakeetModelFromRawValue("parakeet-tdt-0.6b-v3-coreml"), ParakeetModel::multilingualV3);
  EXPECT_EQ(parakeetModelFromRawValue("parakeet-tdt-0.6b-v2-coreml"), ParakeetModel::englishV2);
  // One capital letter, or the missing "-coreml" ending below, is enough to find no model.
  EXPECT_EQ(parakeetModelFromRawValue("Parakeet-tdt-0.6b-v3-coreml"), std::nullopt);
  EXPECT_EQ(parakeetModelFromRawValue("parakeet-tdt-0.6b-v3"), std::nullopt);
  EXPECT_EQ(allParakeetModels.front(), ParakeetModel::englishV2);
}

}  // namespace
