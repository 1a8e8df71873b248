/*
 * Checks the URL conversion with tables of literal pairs. Paths the writer produces are tested in
 * both directions, while the second table holds forms that are only read, followed by those that
 * must be refused.
 */
#include "MurlaCore/Storage/FileURL.h"

#include <gtest/gtest.h>

namespace {

TEST(FileURL, WritesAbsoluteFileURLsPercentEncodedWhereAURLRequires) {
  struct Case {
    const char* path;
    const char* url;
  };
  // The last pair holds characters that stay unescaped, while "caf\xC3\xA9" shows a two-byte UTF-8
  // letter becoming two escapes.
  const Case cases[] = {
      {"/tmp/1700000000.0.wav", "file:///tmp/1700000000.0.wav"},
      {"/home/ann/My Recordings/a.wav", "file:///home/ann/My%20Recordings/a.wav"},
      {"/d/100%?#x.wav", "file:///d/100%25%3F%23x.wav"},
      {"/d/caf\xC3\xA9.wav", "file:///d/caf%C3%A9.wav"},
      {"/d/a+b,c;d=e@f:g~h!$&'()*.wav", "file:///d/a+b,c;d=e@f:g~h!$&'()*.wav"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FileURL::string(c.path), c.url);
    EXPECT_EQ(FileURL::path(c.url), std::filesystem::path(c.path)) << c.url;
  }
}

TEST(FileURL, RelativePathsAreWrittenFromTheCurrentFolderSoTheyReadBack) {
  const auto current = std::filesystem::current_path();
  EXPECT_EQ(FileURL::path(FileURL::string("a b.wav")), current / "a b.wav");
  // An empty path has no file name to compare, so the test asks only that its URL can be read.
  EXPECT_TRUE(FileURL::path(FileURL::string("")));
}

TEST(FileURL, ReadsTheFormsOtherWritersUseAndRejectsTheRest) {
  struct Case {
    const char* url;
    std::optional<std::filesystem::path> path;
  };
  // Reading is looser than writing: a raw space is accepted, and "%2f" becomes an ordinary slash
  // in the path. The refused escapes cover one digit, wrong digits, none at all and NUL.
  const Case cases[] = {
      {"file://localhost/tmp/a.wav", "/tmp/a.wav"},
      {"FILE:///tmp/a%2fb.wav", "/tmp/a/b.wav"},
      {"file:/tmp/a.wav", "/tmp/a.wav"},
      {"file:///tmp/a%20b.wav?x=1#frag", "/tmp/a b.wav"},
      {"file:///tmp/raw space.wav", "/tmp/raw space.wav"},
      {"https://example.com/a.wav", std::nullopt},
      {"file://otherhost/tmp/a.wav", std::nullopt},
      {"file://", std::nullopt},
      {"a.wav", std::nullopt},
      {"", std::nullopt},
      {"file:relative.wav", std::nullopt},
      {"file:///tmp/a%2.wav", std::nullopt},
      {"file:///tmp/a%zz.wav", std::nullopt},
      {"file:///tmp/a%", std::nullopt},
      {"file:///tmp/a%00b", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(FileURL::path(c.url), c.path) << c.url;
}

}  // namespace
