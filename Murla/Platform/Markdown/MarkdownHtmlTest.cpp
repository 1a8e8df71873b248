/*
 * Runs markdownToHtml on one sample that uses all four enabled extensions and on a table of
 * hostile inputs. It looks for fragments rather than comparing whole outputs, so the markup around
 * them may vary.
 */
#include "Murla/Platform/Markdown/MarkdownHtml.h"

#include <gtest/gtest.h>

namespace {

TEST(MarkdownHtml, RendersTheCommonElements) {
  const std::string html = markdownToHtml(
      "# 1.2.0\n\n- Faster start\n- [x] Done\n\nSee [the notes](https://example.com/n) and "
      "https://example.org.\n\n| a | b |\n|---|---|\n| 1 | ~~2~~ |\n");
  for (const char* part : {"<h1>1.2.0</h1>", "<li>Faster start</li>", "<a href=\"https://example.com/n\">the notes</a>",
                           "<a href=\"https://example.org\">", "<table>", "<del>2</del>", "type=\"checkbox\""})
    EXPECT_NE(html.find(part), std::string::npos) << part << "\nin:\n" << html;
  // Empty input still gives a document node, which renders to nothing.
  EXPECT_EQ(markdownToHtml(""), "");
}

TEST(MarkdownHtml, HostileTextLosesItsHtmlAndDangerousAddresses) {
  struct Case {
    const char* name;
    const char* markdown;
    // Text that would show up if the markup or address got through. The mixed-case row looks for
    // "alert", since a search for the lower-case scheme would miss the original spelling.
    const char* mustNotContain;
  };
  for (const auto& [name, markdown, mustNotContain] : {
           Case{"script block", "<script>alert(1)</script>\n", "<script"},
           Case{"inline html", "text <img src=x onerror=alert(1)> more\n", "onerror"},
           Case{"javascript link", "[y](javascript:alert(1))\n", "javascript:"},
           Case{"mixed-case javascript", "[y](JaVaScRiPt:alert(1))\n", "alert"},
           Case{"file link", "[y](file:///etc/passwd)\n", "file:"},
           Case{"vbscript link", "[y](vbscript:msgbox)\n", "vbscript:"},
       }) {
    const std::string html = markdownToHtml(markdown);
    EXPECT_EQ(html.find(mustNotContain), std::string::npos) << name << ": " << html;
  }
}

}  // namespace
