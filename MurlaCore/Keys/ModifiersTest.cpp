/*
 * Checks modifiers and modifier sets from the outside: naming, order, matching, editing, Linux key
 * state and JSON. Most cases sit in tables of rows whose text is printed on failure, so a new case
 * is usually one more row. One test compares the bit-mask matching with a plain member-by-member
 * version over every possible set, which guards the bit layout against changes. The tests share no
 * state and can run in any order.
 */
#include "MurlaCore/Keys/Modifiers.h"

#include <gtest/gtest.h>
#include <linux/input-event-codes.h>

#include <vector>

namespace {
using Kind = Modifier::Kind;
using Side = Modifier::Side;
using json = nlohmann::json;

// Shortens sided modifiers in the tables; the named constants such as Modifier::option stand for
// side either.
constexpr Modifier m(Kind kind, Side side) { return Modifier{kind, side}; }

TEST(Modifier, NamesIdsAndOrdering) {
  EXPECT_EQ(m(Kind::control, Side::right).id(), "control-right");
  EXPECT_EQ(ModifierKind::symbol(Kind::option), "\u2325");
  EXPECT_EQ(ModifierKind::symbol(Kind::fn), "fn");
  EXPECT_FALSE(ModifierKind::supportsSides(Kind::fn));
  // An unknown name gives no value instead of a default kind.
  EXPECT_EQ(ModifierKind::fromName("hyper"), std::nullopt);
  // Reading is case-sensitive: "Left" is the display name, "left" the stored one.
  EXPECT_EQ(ModifierSide::fromName("Left"), std::nullopt);
  // Kinds first, then left < either < right.
  EXPECT_LT(m(Kind::command, Side::right), m(Kind::option, Side::left));
  // These two lines pin the rank order, since the Side enum's own order would put either first.
  EXPECT_LT(m(Kind::shift, Side::left), m(Kind::shift, Side::either));
  EXPECT_LT(m(Kind::shift, Side::either), m(Kind::shift, Side::right));
  // Equality is exact, although matches() would accept this pair.
  EXPECT_NE(Modifier::option, m(Kind::option, Side::left));
}

// Symmetry matters because either may be on the held or on the wanted side; each row is therefore
// tried both ways round.
TEST(Modifier, MatchingIsSideAwareAndSymmetric) {
  struct Row { Modifier a, b; bool expected; };
  // The rows cover either against a side, equal sides, opposite sides, and different kinds that
  // are both either.
  const Row rows[] = {
      {m(Kind::option, Side::left), Modifier::option, true},
      {m(Kind::option, Side::left), m(Kind::option, Side::left), true},
      {m(Kind::option, Side::left), m(Kind::option, Side::right), false},
      {Modifier::option, Modifier::shift, false},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(row.a.matches(row.b), row.expected) << row.a.id() << " vs " << row.b.id();
    EXPECT_EQ(row.b.matches(row.a), row.expected) << row.b.id() << " vs " << row.a.id();
  }
}

// The held set comes first in each row and is the object matches() is called on. The call is not
// symmetric in how it works: the hotkey must be covered, then each held member must fit the
// hotkey.
TEST(Modifiers, HeldSetMatchesHotkeySet) {
  struct Row { const char* name; Modifiers held, hotkey; bool expected; };
  // Holding both option keys passes for option-either but fails for option-left, because the held
  // right key does not match left. A held option-either passes for option-left, since its real
  // side is unknown.
  const Row rows[] = {
      {"left option for either", {m(Kind::option, Side::left)}, {Modifier::option}, true},
      {"both options for either", {m(Kind::option, Side::left), m(Kind::option, Side::right)}, {Modifier::option}, true},
      {"extra shift", {m(Kind::option, Side::left), m(Kind::shift, Side::left)}, {Modifier::option}, false},
      {"nothing held", {}, {Modifier::option}, false},
      {"wrong side", {m(Kind::option, Side::right)}, {m(Kind::option, Side::left)}, false},
      {"unknown side held", {Modifier::option}, {m(Kind::option, Side::left)}, true},
      {"right also held", {m(Kind::option, Side::left), m(Kind::option, Side::right)}, {m(Kind::option, Side::left)}, false},
      {"both empty", {}, {}, true},
      {"fn", {Modifier::fn}, {Modifier::fn}, true},
  };
  for (const auto& row : rows) EXPECT_EQ(row.held.matches(row.hotkey), row.expected) << row.name;
}

TEST(Modifiers, CoversAndMembership) {
  // Three members are given but option-left appears twice and sets one bit, hence the count of 2.
  Modifiers set{m(Kind::option, Side::left), Modifier::option, m(Kind::option, Side::left)};
  EXPECT_EQ(set.count(), 2u);
  EXPECT_TRUE(set.covers({}));
  // The empty set covers only the empty set.
  EXPECT_FALSE(Modifiers{}.covers(set));
  EXPECT_TRUE(set.covers({m(Kind::option, Side::right)}));  // via option-either
  EXPECT_EQ(Modifiers{}.side(Kind::option), std::nullopt);
  // With a single member of the kind, its own side comes back even though it ranks last.
  EXPECT_EQ((Modifiers{m(Kind::command, Side::right)}.side(Kind::command)), Side::right);
  // Sets compare by exact members, so either and left differ here although they match each other.
  EXPECT_NE((Modifiers{Modifier::option}), (Modifiers{m(Kind::option, Side::left)}));
}

// The bit-set shortcuts agree with member-by-member matching for every set and every modifier.
TEST(Modifiers, ContainsMatchAgreesWithMemberMatching) {
  // Sides are listed either, left, right here, so an index into this vector is not the member's
  // bit in the set. Index 0 is command-either, which the set keeps at bit 1.
  std::vector<Modifier> all;
  for (auto kind : ModifierKind::allCases)
    for (auto side : ModifierSide::allCases) all.push_back(m(kind, side));
  // Walks all 32768 subsets of the fifteen members, each probed with fifteen modifiers, 491520
  // comparisons in all.
  for (unsigned bits = 0; bits < (1u << 15); ++bits) {
    std::vector<Modifier> members;
    for (std::size_t i = 0; i < all.size(); ++i)
      if (bits & (1u << i)) members.push_back(all[i]);
    Modifiers set{std::span<const Modifier>(members)};
    for (const auto& probe : all) {
      bool expected = false;
      // The reference answer uses only Modifier::matches, so it does not depend on the masks under
      // test.
      for (const auto& member : members) expected = expected || member.matches(probe);
      // ASSERT ends the test at the first mismatch; EXPECT could print hundreds of thousands of
      // lines.
      ASSERT_EQ(set.containsMatch(probe), expected) << probe.id() << " in set " << bits;
    }
  }
}

TEST(Modifiers, SortedGivesDisplayOrderAndHidesHyperkey) {
  using V = std::vector<Modifier>;
  // The outer parentheses are needed: without them the macro would split its arguments at the
  // commas inside the braces.
  EXPECT_EQ((Modifiers{Modifier::option, m(Kind::command, Side::right), m(Kind::command, Side::left)}.sorted()),
            (V{m(Kind::command, Side::left), m(Kind::command, Side::right), Modifier::option}));
  EXPECT_EQ((Modifiers{m(Kind::shift, Side::right), Modifier::shift, m(Kind::shift, Side::left)}.sorted()),
            (V{m(Kind::shift, Side::left), Modifier::shift, m(Kind::shift, Side::right)}));
  // Four kinds at side either make the hyperkey, and the next line shows that adding fn does not
  // bring the list back.
  EXPECT_TRUE((Modifiers{Modifier::command, Modifier::option, Modifier::shift, Modifier::control}.sorted().empty()));
  EXPECT_TRUE((Modifiers{Modifier::command, Modifier::option, Modifier::shift, Modifier::control, Modifier::fn}.sorted().empty()));
  // Three of the four kinds are still listed, so the rule needs the complete group.
  EXPECT_EQ((Modifiers{Modifier::command, Modifier::option, Modifier::shift}.sorted().size()), 3u);
  // Shift is given first, yet command leads the result: insertion order is not kept.
  EXPECT_EQ((Modifiers{Modifier::shift, Modifier::command}.sortedKinds()), (std::vector{Kind::command, Kind::shift}));
}

// Each operation returns a new set, so the expectations compare returned values.
TEST(Modifiers, EditingOperations) {
  EXPECT_EQ((Modifiers{m(Kind::option, Side::left), m(Kind::option, Side::right)}.erasingSides()),
            (Modifiers{Modifier::option}));
  // The old shift-right must be gone, not kept beside shift-left, and option must be untouched.
  EXPECT_EQ((Modifiers{m(Kind::shift, Side::right), Modifier::option}.settingSide(Kind::shift, Side::left)),
            (Modifiers{m(Kind::shift, Side::left), Modifier::option}));
  // Setting a side on an absent kind inserts it.
  EXPECT_EQ((Modifiers{Modifier::option}.settingSide(Kind::shift, Side::left)),
            (Modifiers{Modifier::option, m(Kind::shift, Side::left)}));
  EXPECT_EQ((Modifiers{Modifier::fn, m(Kind::command, Side::left)}.removing(Kind::fn)),
            (Modifiers{m(Kind::command, Side::left)}));
  // The shared fn stays a single member.
  EXPECT_EQ((Modifiers{Modifier::fn}.unionWith({Modifier::fn, Modifier::shift})),
            (Modifiers{Modifier::fn, Modifier::shift}));
}

TEST(Modifiers, FromLinuxKeyStateKeepsSides) {
  // Written out as numbers so that a wrong constant in the implementation would show here: 8 is
  // bit 3 and 0x40 is bit 6.
  constexpr unsigned shiftMask = 1, controlMask = 4, altMask = 8, superMask = 0x40;
  struct Row { const char* name; std::vector<int> held; unsigned mask; Modifiers expected; };
  // A mask alone gives side either; once a side key is held, the mask adds nothing. A key alone is
  // enough, even with mask 0.
  const Row rows[] = {
      {"mask only", {}, altMask, {Modifier::option}},
      {"left key and mask", {KEY_LEFTALT}, altMask, {m(Kind::option, Side::left)}},
      {"both keys", {KEY_LEFTALT, KEY_RIGHTALT}, altMask, {m(Kind::option, Side::left), m(Kind::option, Side::right)}},
      {"key without mask", {KEY_LEFTALT}, 0, {m(Kind::option, Side::left)}},
      {"fn", {KEY_FN}, 0, {Modifier::fn}},
      {"nothing", {}, 0, {}},
      {"super is command", {KEY_RIGHTMETA}, superMask, {m(Kind::command, Side::right)}},
      {"ctrl and shift", {KEY_RIGHTCTRL, KEY_LEFTSHIFT}, controlMask | shiftMask,
       {m(Kind::control, Side::right), m(Kind::shift, Side::left)}},
      {"letters ignored", {KEY_A, KEY_LEFTSHIFT}, 2 /* caps lock */, {m(Kind::shift, Side::left)}},
  };
  for (const auto& row : rows) EXPECT_EQ(Modifiers::fromLinuxKeyState(row.held, row.mask), row.expected) << row.name;
}

TEST(ModifiersJson, ReadsBothFormsAndWritesObjects) {
  // A bare name, a missing side and a null side all read as either, and unknown fields such as
  // "extra" are ignored.
  EXPECT_EQ(json("shift").get<Modifier>(), Modifier::shift);
  EXPECT_EQ(json::parse(R"({"kind":"shift"})").get<Modifier>(), Modifier::shift);
  EXPECT_EQ(json::parse(R"({"kind":"shift","side":null,"extra":1})").get<Modifier>(), Modifier::shift);
  EXPECT_EQ(json::parse(R"({"kind":"shift","side":"right"})").get<Modifier>(), m(Kind::shift, Side::right));
  // Writing uses the object form with the side spelled out, even for a value read from a bare
  // name.
  EXPECT_EQ(json(Modifier::shift).dump(), R"({"kind":"shift","side":"either"})");

  // "option" appears twice and collapses, leaving option-either and option-left.
  auto set = json::parse(R"({"modifiers":["option",{"kind":"option","side":"left"},"option"]})").get<Modifiers>();
  EXPECT_EQ(set, (Modifiers{Modifier::option, m(Kind::option, Side::left)}));
  Modifiers original{m(Kind::control, Side::right), Modifier::fn, m(Kind::command, Side::left)};
  EXPECT_EQ(json(original).get<Modifiers>(), original);
  EXPECT_EQ(json(Modifiers{Modifier::option}).dump(), R"({"modifiers":[{"kind":"option","side":"either"}]})");
}

TEST(ModifiersJson, RejectsMalformedValues) {
  // These fail at different points: an unknown bare name and the number 3 are not objects, "kind"
  // is missing in one, and "middle" and "Shift" are not known names. All must surface as
  // json::exception.
  for (const char* text : {R"("hyper")", R"({"kind":"shift","side":"middle"})", R"({"side":"left"})", "3",
                           R"({"kind":"Shift"})"}) {
    EXPECT_THROW(json::parse(text).get<Modifier>(), json::exception) << text;
  }
  // A bare array is refused, as the list must sit under "modifiers"; one bad element fails the
  // whole read.
  for (const char* text : {R"(["option"])", R"({"modifiers":"option"})", R"({})", R"({"modifiers":[1]})"}) {
    EXPECT_THROW(json::parse(text).get<Modifiers>(), json::exception) << text;
  }
}

TEST(ModifiersJson, WorksWithOrderedJson) {
  // ordered_json is a different type from json, so this compiles only while the conversions remain
  // templates over the JSON type.
  nlohmann::ordered_json j = Modifiers{m(Kind::option, Side::right)};
  EXPECT_EQ(j.get<Modifiers>(), (Modifiers{m(Kind::option, Side::right)}));
}
}  // namespace
