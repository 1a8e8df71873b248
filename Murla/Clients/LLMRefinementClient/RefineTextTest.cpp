/*
 * Checks the tag stripping and the reply cleanup through tables of input and expected text, and
 * the wrapping of the user's turn through direct comparisons. Each table row becomes its own test,
 * named after the row. The rows concentrate on what must stay untouched as much as on what is
 * removed: wrong case, inner tags, unmatched quotes and marks that carry a combining accent.
 */
#include "Murla/Clients/LLMRefinementClient/RefineText.h"

#include <gtest/gtest.h>

namespace {

// One table row. The name becomes part of the test's name, so it must be unique within its table
// and hold only letters, digits and underscores.
struct Case {
  const char* name;
  std::string input;
  std::string expected;
};

// GoogleTest finds this by argument lookup and prints the row's name in a failure instead of the
// raw bytes of the struct.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class StripDictationTags : public testing::TestWithParam<Case> {};

TEST_P(StripDictationTags, Strips) { EXPECT_EQ(RefineText::stripDictationTags(GetParam().input), GetParam().expected); }

// In removedOnce the outer pair goes and the inner pair survives, which shows that stripping does
// not loop. In onlyTags the two blanks left between the removed tags fall to the second trim.
INSTANTIATE_TEST_SUITE_P(
    Cases, StripDictationTags,
    testing::Values(Case{"bothTagsWithBlanks", "  [DICTATION] Hello there. [/DICTATION]\n", "Hello there."},
                    Case{"lowerCaseTagStays", "[dictation]Hi", "[dictation]Hi"},
                    Case{"tagInsideStays", "a [DICTATION] b", "a [DICTATION] b"},
                    Case{"openingOnly", "[DICTATION]Hi", "Hi"},
                    Case{"closingOnly", "Hi[/DICTATION]", "Hi"},
                    Case{"removedOnce", "[DICTATION][DICTATION]x[/DICTATION][/DICTATION]", "[DICTATION]x[/DICTATION]"},
                    Case{"onlyTags", "[DICTATION]  [/DICTATION]", ""},
                    // U+3000, U+2028, U+0085 and NBSP are white space; a zero-width space is not.
                    Case{"unicodeBlanks", "\u3000\u2028\u0085\u00a0[DICTATION]x[/DICTATION]\u00a0", "x"},
                    Case{"zeroWidthSpaceStays", "\u200bx", "\u200bx"},
                    // A combining accent on the bracket makes another character: not the tag.
                    Case{"tagFollowedByCombiningMark", "[DICTATION]\u0301x", "[DICTATION]\u0301x"}),
    [](const auto& info) { return std::string(info.param.name); });

class CleanRefineOutput : public testing::TestWithParam<Case> {};

TEST_P(CleanRefineOutput, Cleans) { EXPECT_EQ(RefineText::cleanRefineOutput(GetParam().input), GetParam().expected); }

// Rows with two layers pin the order of the steps. In fenceInsideTags the fence is at the start
// only after the tags are gone, and the line feed before the closing fence is trimmed last. In
// quoteWithCombiningMarkStays the first character is the quote plus U+0301, three bytes, so it
// differs from the plain quote at the end and neither is removed.
INSTANTIATE_TEST_SUITE_P(
    Cases, CleanRefineOutput,
    testing::Values(Case{"fenceWithLanguage", "```text\nHello, world.\n```", "Hello, world."},
                    Case{"fenceWithoutLineFeedKeepsOpening", "```Hello```", "```Hello"},
                    Case{"closingFenceAloneStays", "Hello```", "Hello```"},
                    Case{"quotationMarks", "\"Hi\"", "Hi"},
                    Case{"apostrophes", "'Hi'", "Hi"},
                    Case{"mixedPairStays", "\"Hi'", "\"Hi'"},
                    Case{"singleQuotationMarkStays", "\"", "\""},
                    Case{"twoQuotationMarksBecomeEmpty", "\"\"", ""},
                    Case{"innerQuotesStay", "He said \"hi\" there", "He said \"hi\" there"},
                    Case{"typographicQuotesStay", "\u201cHi\u201d", "\u201cHi\u201d"},
                    Case{"quotesRemovedOnce", "\"\"Hi\"\"", "\"Hi\""},
                    Case{"tagsFirstThenQuotes", "[DICTATION]\"Done.\"[/DICTATION]", "Done."},
                    Case{"blanksInsideQuotesTrimmed", "\"  Hello.  \"", "Hello."},
                    Case{"quoteWithCombiningMarkStays", "\"\u0301Hi\"", "\"\u0301Hi\""},
                    Case{"fenceInsideTags", "[DICTATION]```\nfixed\n```[/DICTATION]", "fixed"},
                    Case{"plain", "  Hello.  ", "Hello."}),
    [](const auto& info) { return std::string(info.param.name); });

// The empty transcript still gets both tags, and the blank and line feed of the third one survive:
// wrapping does not trim.
TEST(RefineText, UserMessageWrapsTheTranscriptUnchanged) {
  EXPECT_EQ(RefineText::userMessage("hello"), "[DICTATION]hello[/DICTATION]");
  EXPECT_EQ(RefineText::userMessage(""), "[DICTATION][/DICTATION]");
  EXPECT_EQ(RefineText::userMessage(" a\n"), "[DICTATION] a\n[/DICTATION]");
}

}  // namespace
