/*
 * Checks the command from both sides: which spoken texts count as it, and what the normalized form
 * behind that decision looks like.
 */
#include "Murla/Features/Transcription/ForceQuitCommand.h"

#include <gtest/gtest.h>

namespace {

TEST(ForceQuitCommandTest, RecognisesThePhrasesWhateverTheirCaseAccentsAndPunctuation) {
  struct Row {
    const char* text;
    bool isCommand;
  };
  const Row rows[] = {
      {"Force, Quit Murla!", true},
      {"force quit murla", true},
      {"Force-quit Kiv now.", true},
      {"FORCE QUIT KIV", true},
      {"Fórce qüit Múrla now", true},      // diacritics folded
      {"  force   quit\tmurla\n", true},   // any run of blanks
      {"Please force quit Murla", false},  // a word before
      {"force quit Murla please", false},  // a word after
      {"force quit", false},
      {"force quit murla now now", false},
      {"", false},
  };
  for (const auto& row : rows) EXPECT_EQ(ForceQuitCommand::matches(row.text), row.isCommand) << row.text;
}

// "Ç" splits into a c and a nonspacing cedilla, which is dropped. The dash with its two blanks is
// one run of separators and leaves one blank, while the Han characters pass as letters.
TEST(ForceQuitCommandTest, NormalisedFormKeepsLettersMarksAndDigitsOnly) {
  EXPECT_EQ(ForceQuitCommand::normalized("Ça va, 2 fois!"), "ca va 2 fois");
  EXPECT_EQ(ForceQuitCommand::normalized("東京 — naïve"), "東京 naive");
}

}  // namespace
