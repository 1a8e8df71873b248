/*
 * Checks that versions compare as numbers, part by part, and that text outside the strict format
 * yields no version.
 */
#include "Murla/Platform/Updater/SoftwareVersion.h"

#include <gtest/gtest.h>

namespace {

TEST(SoftwareVersion, ComparesPartByPartAsNumbers) {
  struct Case {
    const char* a;
    const char* b;
    std::strong_ordering expected;
  };
  for (const auto& [a, b, expected] : {
           Case{"1.4.2", "1.4.1", std::strong_ordering::greater},
           Case{"1.4.2", "1.4.2", std::strong_ordering::equal},
           Case{"1.3.9", "1.4.0", std::strong_ordering::less},
           Case{"1.10", "1.9", std::strong_ordering::greater},
           Case{"1.4", "1.4.0", std::strong_ordering::equal},
           Case{"1.4.0.0", "1.4", std::strong_ordering::equal},
           Case{"2", "1.99.99.99", std::strong_ordering::greater},
           Case{"0.1.0", "0.1.0.1", std::strong_ordering::less},
           Case{"01.2", "1.2", std::strong_ordering::equal},
           Case{"999999999", "999999998", std::strong_ordering::greater},
       }) {
    const auto left = SoftwareVersion::parse(a);
    const auto right = SoftwareVersion::parse(b);
    // Stops the test before an empty optional is dereferenced below.
    ASSERT_TRUE(left && right) << a << " / " << b;
    EXPECT_TRUE((*left <=> *right) == expected) << a << " vs " << b;
  }
}

TEST(SoftwareVersion, RejectsAnythingElse) {
  // Includes the limits just passed: five parts, and ten digits in one part.
  for (const char* text : {"", "1..2", "v1.2", "-1", "1.2.3.4.5", "1234567890", ".1", "1.", "1.2 ", " 1.2",
                           "1.2-beta", "1,2", "+1", "1.2.3.4.", "\xd9\xa1"})
    EXPECT_FALSE(SoftwareVersion::parse(text).has_value()) << '"' << text << '"';
}

}  // namespace
