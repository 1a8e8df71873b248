#include <gtest/gtest.h>

#include <cstring>

#include "Murla/Platform/SharedLibrary/SharedLibrary.h"
#include "MurlaCore/Logging/MurlaLog.h"
#include "TestSupport/CapturedLog.h"

namespace SharedLibraryTests {

TEST(SharedLibraryTest, BoundFunctionsAreTheLibrarysOwn) {
  SharedLibrary library("libc.so.6");
  decltype(&::strlen) length = nullptr;
  library.bind(length, "strlen");
  ASSERT_TRUE(library.ok()) << library.error()->message();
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
    SharedLibraryError expected;
    const char* message;
  };
  const Case cases[] = {
      {"library", "libmurla-no-such-library.so.1", "strlen",
       {"libmurla-no-such-library.so.1", "", "libmurla-no-such-library.so.1: cannot open shared object file: No such file or directory"},
       "the library libmurla-no-such-library.so.1 could not be opened (cannot open shared object file: No such file or directory)"},
      {"symbol", "libc.so.6", "murla_no_such_symbol", {"libc.so.6", "murla_no_such_symbol", ""},
       "the library libc.so.6 has no function murla_no_such_symbol"},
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
    ASSERT_TRUE(library.error());
    EXPECT_EQ(*library.error(), c.expected);
    EXPECT_EQ(library.error()->message(), c.message);
  }
}

struct Strings {
  decltype(&::strlen) length = nullptr;
};

LibraryOnUse<Strings>::Description strings(std::string soname, int* readyCalls) {
  return {std::move(soname), "Counting", &MurlaLog::app,
          [](SharedLibrary& library, Strings& functions) { library.bind(functions.length, "strlen"); },
          [readyCalls](const Strings&) { ++*readyCalls; }};
}

// A library is opened, set up and (when it cannot be) logged once, however often it is asked for; one that
// is missing is an error naming it, never an exception.
TEST(SharedLibraryTest, ALibraryOnUseIsOpenedOnceAndAMissingOneIsAnErrorNamingIt) {
  CapturedLog log;
  int readyCalls = 0;
  const LibraryOnUse<Strings> present(strings("libc.so.6", &readyCalls));
  for (int i = 0; i < 2; ++i) {
    const auto& opened = present.get();
    ASSERT_TRUE(opened.has_value()) << opened.error().message();
    EXPECT_EQ(opened->length("murla"), 5u);
  }
  EXPECT_EQ(readyCalls, 1);

  const LibraryOnUse<Strings> missing(strings("libmurla-no-such-library.so.1", &readyCalls));
  for (int i = 0; i < 2; ++i) {
    const auto& opened = missing.get();
    ASSERT_FALSE(opened.has_value());
    EXPECT_EQ(opened.error().library, "libmurla-no-such-library.so.1");
  }
  EXPECT_EQ(readyCalls, 1) << "a library that failed is not set up";
  EXPECT_EQ(log.countContaining("Counting is not available: the library libmurla-no-such-library.so.1 could not be opened"), 1);
}

// A test can make a facility's library missing for a while; the facility's own comes back afterwards.
TEST(SharedLibraryTest, AReplacementAnswersUntilItEnds) {
  CapturedLog log;
  int readyCalls = 0;
  LibraryOnUse<Strings> library(strings("libc.so.6", &readyCalls));
  ASSERT_TRUE(library.get().has_value());
  {
    const auto replaced = library.replaceWith("libmurla-no-such-library.so.1");
    ASSERT_FALSE(library.get().has_value());
    EXPECT_EQ(library.get().error().library, "libmurla-no-such-library.so.1");
  }
  EXPECT_TRUE(library.get().has_value());
  EXPECT_EQ(readyCalls, 1);
}

}  // namespace SharedLibraryTests
