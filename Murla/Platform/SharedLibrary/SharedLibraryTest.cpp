#include <gtest/gtest.h>

#include <cstring>

#include "Murla/Platform/SharedLibrary/SharedLibrary.h"

namespace {

TEST(SharedLibraryTest, BoundFunctionsAreTheLibrarysOwn) {
  SharedLibrary library("libc.so.6");
  decltype(&::strlen) length = nullptr;
  library.bind(length, "strlen");
  ASSERT_TRUE(library.ok()) << library.error();
  ASSERT_NE(length, nullptr);
  EXPECT_EQ(length("murla"), 5u);
}

// What failed is named, so that the log line says which library or symbol is missing; the first failure
// is kept, and nothing is bound after the library failed to open.
TEST(SharedLibraryTest, FailuresNameWhatIsMissing) {
  struct Case {
    const char* name;
    const char* soname;
    const char* symbol;
    const char* expected;
  };
  const Case cases[] = {
      {"library", "libmurla-no-such-library.so.1", "strlen", "libmurla-no-such-library.so.1"},
      {"symbol", "libc.so.6", "murla_no_such_symbol", "libc.so.6 has no symbol murla_no_such_symbol"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SharedLibrary library(c.soname);
    decltype(&::strlen) function = &::strlen;
    library.bind(function, c.symbol);
    decltype(&::strlen) later = &::strlen;
    library.bind(later, "murla_another_missing_symbol");
    EXPECT_FALSE(library.ok());
    EXPECT_EQ(function, nullptr);
    EXPECT_NE(library.error().find(c.expected), std::string::npos) << library.error();
    EXPECT_EQ(library.error().find("murla_another_missing_symbol"), std::string::npos) << library.error();
  }
}

}  // namespace
