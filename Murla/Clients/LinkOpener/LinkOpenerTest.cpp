#include "Murla/Clients/LinkOpener/LinkOpener.h"

#include <gtest/gtest.h>

#include "Murla/Platform/Http/CurlLibrary.h"
#include "TestSupport/CapturedLog.h"
#include "TestSupport/Eventually.h"
#include "TestSupport/FakeXdgOpen.h"

namespace {

// The fake's folder comes first, so it is found before a real xdg-open in /usr/bin. The cache
// folder is a value the first test can recognise in the recorded call.
QProcessEnvironment userEnvironment(const FakeXdgOpen& fake) {
  QProcessEnvironment environment;
  environment.insert("PATH", QString::fromStdString(fake.folder().string()) + ":/usr/bin:/bin");
  environment.insert("XDG_CACHE_HOME", "/home/user/.cache");
  return environment;
}

TEST(LinkOpener, HandsAWebAddressToXdgOpenWithTheUsersEnvironment) {
  FakeXdgOpen fake;
  // Our own process has another cache folder, as it does after launch.
  ::setenv("XDG_CACHE_HOME", "/tmp/our-own-cache", 1);
  const LinkOpener opener = LinkOpener::live(userEnvironment(fake));
  // A shell would split this address at "&", ";" and "|"; arriving whole proves that none was
  // involved.
  const std::string url = "https://example.com/a?q=1&r=2;id|x";
  EXPECT_TRUE(opener.open(url));
  ASSERT_TRUE(eventually([&] { return !fake.calls().empty(); }));
  EXPECT_EQ(fake.calls(), std::vector<std::string>{url + "|/home/user/.cache"})
      << "one argument, verbatim, with the user's XDG_CACHE_HOME";
  ::unsetenv("XDG_CACHE_HOME");
}

TEST(LinkOpener, RefusesAnythingButWebAddresses) {
  FakeXdgOpen fake;
  const LinkOpener opener = LinkOpener::live(userEnvironment(fake));
  for (const char* url : {"file:///etc/passwd", "javascript:alert(1)", "/etc/passwd", "mailto:a@b.example",
                          "", "ftp://example.com/x"})
    EXPECT_FALSE(opener.open(url)) << url;
  // A valid address is opened last so there is a call to wait for. Waiting on the refused ones
  // alone could only show that nothing had been recorded yet.
  EXPECT_TRUE(opener.open("http://127.0.0.1:1/last"));
  ASSERT_TRUE(eventually([&] { return !fake.calls().empty(); }));
  EXPECT_EQ(fake.calls().size(), 1u) << "only the web address reached xdg-open";
}

TEST(LinkOpener, NoXdgOpenOnTheUsersPathIsAFailure) {
  // PATH is set but names a folder without the program. Leaving it out would make the search fall
  // back to the test process's own PATH.
  QProcessEnvironment environment;
  environment.insert("PATH", "/nonexistent");
  EXPECT_FALSE(LinkOpener::live(environment).open("https://example.com/"));
}

// A missing URL library leaves no address checkable: the log names the library, not the link.
TEST(LinkOpener, AMissingUrlLibraryIsNamedNotTakenForABadAddress) {
  FakeXdgOpen fake;
  const LinkOpener opener = LinkOpener::live(userEnvironment(fake));
  CapturedLog log;
  {
    // The replacement lasts as long as this object, so the block's end brings the real library
    // back for the last check.
    const auto missing = CurlLibrary::library().replaceWith("libmurla-no-such-curl.so.4");
    EXPECT_FALSE(opener.open("https://example.com/"));
  }
  EXPECT_EQ(log.countContaining("not a web address"), 0);
  EXPECT_EQ(log.countContaining(
                "Cannot open a link: web addresses cannot be checked, the library libmurla-no-such-curl.so.4 could not be opened"),
            1);
  EXPECT_TRUE(fake.calls().empty());
  EXPECT_TRUE(opener.open("https://example.com/")) << "the library back: links open again";
}

}  // namespace
