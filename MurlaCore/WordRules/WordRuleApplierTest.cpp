/*
 * Runs both appliers over tables of text, rules and expected result, then tests what needs more
 * than a table: a rule that times out, the escape decoding on its own, and a long transcript. The
 * tests that look at logging create a WordRuleLog before they apply anything, because the log sink
 * is shared state that has to be swapped first and put back afterwards.
 */
#include <gtest/gtest.h>

#include <vector>

#include "MurlaCore/Logging/MurlaLog.h"
#include "MurlaCore/WordRules/DefaultWordRules.h"
#include "MurlaCore/WordRules/WordRemappingApplier.h"
#include "MurlaCore/WordRules/WordRemovalApplier.h"

namespace {
// The fields are filled by position (id, isEnabled, pattern), so reordering them in WordRemoval
// breaks this. The appliers do not read the id, so a random one does no harm.
WordRemoval removal(std::string pattern, bool enabled = true) { return {Uuid::random(), enabled, std::move(pattern)}; }
WordRemapping remapping(std::string match, std::string replacement, bool enabled = true) {
  return {Uuid::random(), enabled, std::move(match), std::move(replacement)};
}

// Redirects the log into records for as long as it lives. The sink holds this object's address, so
// the object must stay where it was made, and records has no lock, so the logging has to happen on
// the test's own thread.
struct WordRuleLog {
  std::vector<LogRecord> records;
  LogSink previous;
  WordRuleLog() { previous = Logging::setSink([this](const LogRecord& r) { records.push_back(r); }); }
  ~WordRuleLog() { Logging::setSink(std::move(previous)); }
};

TEST(WordRemovalApplier, Examples) {
  struct Row {
    const char* name;
    std::string text;
    std::vector<WordRemoval> rules;
    std::string expected;
  };
  const Row rows[] = {
      {"empty text", "", {removal("um+")}, ""},
      {"empty list keeps blanks", "  a  b ", {}, "  a  b "},
      {"only disabled rules", "  um  b ", {removal("um+", false)}, "  um  b "},
      {"nothing matches, nothing tidied", "  a  b ", {removal("zz")}, "  a  b "},
      {"fillers, comma and blanks go", "Um, I think umm so", {removal("um+")}, "I think so"},
      {"whole words only", "umbrella drum", {removal("um+")}, "umbrella drum"},
      {"invalid pattern skipped, others apply", "uh well um", {removal("["), removal("um")}, "uh well"},
      {"pattern trimmed", "a uh b", {removal(" uh ")}, "a b"},
      {"alternation stays inside bounds", "uh um ok", {removal("uh|um")}, "ok"},
      {"alternation does not cut words", "drum uhm", {removal("uh|um")}, "drum uhm"},
      {"repeated marks collapse", "yes um, , no", {removal("um")}, "yes, no"},
      {"line starts and ends tidied", "first um\num, second", {removal("um")}, "first\nsecond"},
      {"non-ASCII words", "ähm Straße ähm", {removal("ähm")}, "Straße"},
      {"default list", "Uh, so hmm we err go", DefaultWordRules::removals(), "so we go"},
  };
  for (const auto& row : rows) EXPECT_EQ(WordRemovalApplier::apply(row.text, row.rules), row.expected) << row.name;
}

TEST(WordRemappingApplier, Examples) {
  struct Row {
    const char* name;
    std::string text;
    std::vector<WordRemapping> rules;
    std::string expected;
  };
  // In the bounds row neither "a.m." is replaced: the first follows a "b" and the second precedes
  // an "x". The single backslash row passes one character, which decoding keeps because nothing
  // follows it and the template then quotes.
  const Row rows[] = {
      {"empty text", "", {remapping("comma", ",")}, ""},
      {"case-insensitive, no tidying", "hello Comma world", {remapping("comma", ",")}, "hello , world"},
      {"line feed escape", "first new line second", {remapping("new line", "\\n")}, "first \n second"},
      {"escaped backslash before n", "x", {remapping("x", "\\\\n")}, "\\n"},
      {"tab and carriage return", "x", {remapping("x", "a\\tb\\rc")}, "a\tb\rc"},
      {"$0 is the matched text", "say Hello", {remapping("hello", "<$0>")}, "say <Hello>"},
      {"single backslash", "a x b", {remapping("x", "\\")}, "a \\ b"},
      {"dots are literal", "at a.m. not axmx", {remapping("a.m.", "AM")}, "at AM not axmx"},
      {"word bounds around punctuation", "ba.m. a.m.x", {remapping("a.m.", "AM")}, "ba.m. a.m.x"},
      {"rules chain in order", "a", {remapping("a", "b"), remapping("b", "c")}, "c"},
      {"match trimmed, disabled skipped", "one two", {remapping(" one ", "1"), remapping("two", "2", false)}, "1 two"},
      {"blank match skipped", "one", {remapping("  ", "x")}, "one"},
      {"default list", "hi comma new paragraph ellipsis", DefaultWordRules::remappings(), "hi , \n\n \u2026"},
  };
  for (const auto& row : rows) EXPECT_EQ(WordRemappingApplier::apply(row.text, row.rules), row.expected) << row.name;
}

// A "$" that names no group used to fail the replacement part-way and drop the rest of the transcript.
TEST(WordRemappingApplier, DollarSignsComeOutAsTypedAndNoWordIsLost) {
  struct Row {
    const char* name;
    std::string text;
    std::string replacement;
    std::string expected;
  };
  // The match is escaped and has no groups, so only "$0" is a reference. "$0$" becomes the
  // template "$0\$" and gives "dollar$", while "$1" becomes "\$1" and comes out as typed.
  const Row rows[] = {
      {"bare dollar", "pay one dollar now", "$", "pay one $ now"},
      {"dollar before letters", "pay one dollar now", "$USD", "pay one $USD now"},
      {"named-group syntax", "pay one dollar now", "${x}", "pay one ${x} now"},
      {"group that does not exist", "pay one dollar now", "$1", "pay one $1 now"},
      {"trailing dollar after $0", "pay one dollar now", "$0$", "pay one dollar$ now"},
      {"several matches", "dollar and dollar", "$", "$ and $"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(WordRemappingApplier::apply(row.text, {{remapping("dollar", row.replacement)}}), row.expected)
        << row.name;
  }
}

// The first "x" is matched and replaced in the partial result, then the run of letters without a
// "b" sends (a+)+ into backtracking until the limit. That partial result has to be thrown away.
TEST(WordRemovalApplier, CatastrophicPatternTimesOutAndIsLogged) {
  WordRuleLog log;
  // Matching the second alternative over 60 letters would take about 2^60 steps without the limit
  // (bench/WordRulesBench.cpp measures how long the limited rule takes).
  const std::string run(60, 'a');
  auto result = WordRemovalApplier::apply("x " + run + " x keep um this", std::vector{removal("x|(a+)+b"), removal("um")});
  // The slow rule counts as not matching, even for the "x" it found before giving up; the next rule
  // still applies.
  EXPECT_EQ(result, "x " + run + " x keep this");
  // One record means that neither the second rule nor a tidying step logged an error.
  ASSERT_EQ(log.records.size(), 1u);
  EXPECT_NE(log.records[0].message.find("U_REGEX_TIME_OUT"), std::string::npos) << log.records[0].message;
  EXPECT_EQ(log.records[0].category, "Transcription");
}

TEST(WordRemappingApplier, DecodesEscapesInOnePass) {
  EXPECT_EQ(WordRemappingApplier::decodedReplacement("\\n\\n"), "\n\n");
  // The input is three backslashes and an n: the first two give one backslash, the third joins the
  // n as a line feed.
  EXPECT_EQ(WordRemappingApplier::decodedReplacement("\\\\\\n"), "\\\n");
  // An unknown escape such as \q and a backslash at the very end are both kept as they stand.
  EXPECT_EQ(WordRemappingApplier::decodedReplacement("a\\qb\\"), "a\\qb\\");
}
}  // namespace

namespace {
// The time limit must leave room for long dictations: the default lists over 20,000 words finish
// without a time-out.
TEST(WordRuleAppliers, LongTranscriptStaysWithinTheTimeLimit) {
  WordRuleLog log;
  std::string text;
  // Twelve words a round, so 24,000 words reach the removal rules.
  for (int i = 0; i < 2'000; ++i) text += "so um we should uh meet comma then new line hmm done ";
  auto removed = WordRemovalApplier::apply(text, DefaultWordRules::removals());
  auto remapped = WordRemappingApplier::apply(removed, DefaultWordRules::remappings());
  EXPECT_EQ(removed.find(" um "), std::string::npos);
  EXPECT_EQ(remapped.find("comma"), std::string::npos);
  EXPECT_EQ(remapped.find("new line"), std::string::npos);
  // The message after << is evaluated only when the check fails, so front() is not called on an
  // empty list.
  EXPECT_TRUE(log.records.empty()) << log.records.front().message;
}
}  // namespace
