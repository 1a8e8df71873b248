/*
 * Checks that only ASCII white space at the ends is removed, while inner blanks and a multi-byte
 * space stay.
 */
#include "MurlaCore/Text/Trim.h"

#include <gtest/gtest.h>

TEST(TrimTest, OnlyAsciiWhiteSpaceAroundTheText) {
  EXPECT_EQ(trimmedAscii(" \t\r\n hello  world \f\v\n"), "hello  world");
  EXPECT_EQ(trimmedAscii(" \n\t "), "");
  EXPECT_EQ(trimmedAscii(""), "");
  EXPECT_EQ(trimmedAscii("\xC2\xA0x\xC2\xA0"), "\xC2\xA0x\xC2\xA0");  // a no-break space stays
}
