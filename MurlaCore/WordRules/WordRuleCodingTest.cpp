/*
 * Pins the stored form of the word rules: the text form of their ids, the JSON they are written to
 * and read from, and the built-in lists. The strings compared here are what saved settings look
 * like, so a changed expectation means that rules stored earlier may no longer load.
 */
#include <gtest/gtest.h>

#include <set>

#include "MurlaCore/WordRules/DefaultWordRules.h"
#include "MurlaCore/WordRules/WordRemapping.h"
#include "MurlaCore/WordRules/WordRemoval.h"

namespace {
using json = nlohmann::json;

TEST(Uuid, TextFormIsUpperCaseAndParsesEitherCase) {
  auto id = Uuid::fromString("e621e1f8-c36c-495a-93fc-0c247a3e6e5f");
  ASSERT_TRUE(id);
  EXPECT_EQ(id->uuidString(), "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
  // In turn: empty, no hyphens, a letter beyond F, one digit too many, and a hyphen one place
  // early with the length still right.
  for (const char* bad : {"", "E621E1F8C36C495A93FC0C247A3E6E5F", "E621E1F8-C36C-495A-93FC-0C247A3E6E5G",
                          "E621E1F8-C36C-495A-93FC-0C247A3E6E5F0", "E621E1F-8C36C-495A-93FC-0C247A3E6E5F"}) {
    EXPECT_EQ(Uuid::fromString(bad), std::nullopt) << bad;
  }
  auto fresh = Uuid::random();
  EXPECT_NE(fresh, Uuid::random());
  // Index 14 follows eight digits, a hyphen, four digits and a hyphen: it is the version digit, 4
  // for a random UUID.
  EXPECT_EQ(fresh.uuidString()[14], '4');
  EXPECT_EQ(Uuid::fromString(fresh.uuidString()), fresh);
}

TEST(WordRuleJson, RoundTripsWithStoredEscapes) {
  // The replacement is a backslash and an n, stored undecoded; JSON doubles the backslash.
  // Decoding waits until the rule is applied.
  WordRemapping newLine{*Uuid::fromString("00000000-0000-4000-8000-00000000ABCD"), true, "new line", "\\n"};
  auto text = json(newLine).dump();
  EXPECT_EQ(text, R"({"id":"00000000-0000-4000-8000-00000000ABCD","isEnabled":true,"match":"new line","replacement":"\\n"})");
  EXPECT_EQ(json::parse(text).get<WordRemapping>(), newLine);

  WordRemoval removal{Uuid::random(), false, "uh+"};
  EXPECT_EQ(json(removal).get<WordRemoval>(), removal);
  // ordered_json keeps insertion order where json sorts its keys, so this checks the order in
  // which to_json writes them.
  nlohmann::ordered_json ordered = removal;
  EXPECT_EQ(ordered.dump(), R"({"id":")" + removal.id.uuidString() + R"(","isEnabled":false,"pattern":"uh+"})");
}

TEST(WordRuleJson, EveryKeyIsRequiredAndTyped) {
  const char* id = R"("id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F")";
  // A missing pattern, a number for the Boolean, an id that is no UUID, and a null pattern.
  for (std::string body : {std::string("{") + id + R"(,"isEnabled":true})",
                           std::string("{") + id + R"(,"isEnabled":1,"pattern":"x"})",
                           std::string(R"({"id":"nope","isEnabled":true,"pattern":"x"})"),
                           std::string("{") + id + R"(,"isEnabled":true,"pattern":null})"}) {
    EXPECT_THROW(json::parse(body).get<WordRemoval>(), json::exception) << body;
  }
  EXPECT_THROW(json::parse(std::string("{") + id + R"(,"isEnabled":true,"match":"x"})").get<WordRemapping>(),
               json::exception);
}

TEST(DefaultWordRules, ListsAreBuiltOnceWithDistinctIds) {
  const auto& removals = DefaultWordRules::removals();
  const auto& remappings = DefaultWordRules::remappings();
  ASSERT_EQ(removals.size(), 4u);
  ASSERT_EQ(remappings.size(), 15u);
  EXPECT_EQ(removals[0].pattern, "uh+");
  EXPECT_EQ(remappings[8].replacement, "\\n");
  EXPECT_EQ(remappings[9].replacement, "\\n\\n");
  EXPECT_EQ(remappings[14].replacement, "\u2026");
  EXPECT_EQ(&removals, &DefaultWordRules::removals());
  EXPECT_EQ(remappings, DefaultWordRules::remappings());
  std::set<Uuid> ids;
  for (const auto& r : removals) ids.insert(r.id);
  for (const auto& r : remappings) ids.insert(r.id);
  // 4 removals and 15 remappings: no id is repeated, not even across the two lists.
  EXPECT_EQ(ids.size(), 19u);
}
}  // namespace
