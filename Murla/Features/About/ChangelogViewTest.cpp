/*
 * Checks the changelog sheet against real files in a temporary home: which contents count as a
 * failure, what the Markdown turns into, which links get out and how dismissal is asked for. The
 * view reads its file while it is constructed, so each test writes the file first and makes the
 * view afterwards. Opened links end up in a vector instead of a browser.
 */
#include "Murla/Features/About/ChangelogView.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextList>
#include <QToolButton>

#include "Murla/Features/About/MarkdownView.h"
#include "TestSupport/TemporaryHome.h"
#include "TestSupport/TestFiles.h"
#include "TestSupport/TestStack.h"

namespace {

// Notes each address and answers true, as if it had been opened. The vector is captured by
// reference and must outlive every copy of the opener.
LinkOpener refusingOpener(std::vector<std::string>& opened) {
  LinkOpener opener;
  opener.open = [&opened](const std::string& url) {
    opened.push_back(url);
    return true;
  };
  return opener;
}

struct Shown {
  bool failure;
  MarkdownView* body;
};

// Also checks what holds in both outcomes: the title and the close button are there even when
// loading failed. The returned body is null when the view has none.
Shown inspect(ChangelogView& view) {
  EXPECT_EQ(view.findChild<QLabel*>("changelogTitle")->text(), "Changelog");
  auto* close = view.findChild<QToolButton*>("changelogCloseButton");
  EXPECT_TRUE(close != nullptr);
  if (close) {
    EXPECT_EQ(close->toolTip(), "Close");
  }
  auto* failure = view.findChild<QLabel*>("changelogFailure");
  if (failure) {
    EXPECT_EQ(failure->text(), "Changelog could not be loaded.");
    EXPECT_GT(failure->palette().color(QPalette::WindowText).red(), 200);
  }
  return {failure != nullptr, view.findChild<MarkdownView*>("changelogBody")};
}

TEST(ChangelogView, UnreadableChangelogsShowTheRedLineAndAnEmptyOneIsNoFailure) {
  MURLA_REQUIRE_DISPLAY();
  TemporaryHome home;
  const auto file = home.home() / "changelog.md";
  struct Case {
    const char* name;
    std::optional<std::string> contents;  // nothing: no file
    bool failure;
  };
  // A lone e9 is Latin-1 and not UTF-8, e2 82 lacks the third byte of its sequence, and c3 a9 is a
  // proper two-byte letter.
  for (const auto& [name, contents, failure] : {
           Case{"missing", std::nullopt, true},
           Case{"invalid UTF-8", std::string("# 1.0\n\n- caf\xe9\n"), true},
           Case{"truncated sequence", std::string("ok \xe2\x82"), true},
           Case{"empty", std::string(), false},
           Case{"valid", std::string("# 1.0\n\n- caf\xc3\xa9\n"), false},
       }) {
    SCOPED_TRACE(name);
    // Clears the previous case's file. Removing one that does not exist is no error, so the first
    // case passes through too.
    std::filesystem::remove(file);
    if (contents) TestFiles::writeText(file, *contents);
    std::vector<std::string> opened;
    ChangelogView view(refusingOpener(opened), file);
    const Shown shown = inspect(view);
    EXPECT_EQ(shown.failure, failure);
    // Exactly one of the red line and the body is present.
    EXPECT_EQ(shown.body != nullptr, !failure);
  }
  // A folder exists at its path but cannot be read as a file. The view after it is given no path
  // at all.
  std::filesystem::create_directories(file.parent_path() / "folder.md");
  std::vector<std::string> opened;
  ChangelogView folder(refusingOpener(opened), file.parent_path() / "folder.md");
  EXPECT_TRUE(inspect(folder).failure);
  ChangelogView none(refusingOpener(opened), std::nullopt);
  EXPECT_TRUE(inspect(none).failure);
}

TEST(ChangelogView, RendersMarkdownAndOpensOnlyWebLinks) {
  MURLA_REQUIRE_DISPLAY();
  TemporaryHome home;
  // A large real picture: had it been loaded, the document would be taller than it.
  const auto picture = home.home() / "big.png";
  QImage image(600, 600, QImage::Format_RGB32);
  image.fill(Qt::red);
  ASSERT_TRUE(image.save(QString::fromStdString(picture.string())));
  const auto file = home.home() / "changelog.md";
  const std::string text = "# 0.2.0\n\n- One\n- Two\n\n[Release page](https://murla.example/0.2.0)\n\n"
                           "<script>document.write('x')</script>\n\n[y](javascript:alert(1)) [z](file:///etc/passwd)\n";
  TestFiles::writeText(file, text);
  std::vector<std::string> opened;
  ChangelogView plain(refusingOpener(opened), file);
  plain.resize(500, 400);
  // The first view has already read the shorter text, so this rewrite reaches only the second one.
  // The two then differ by the added pictures alone, which makes their heights comparable.
  TestFiles::writeText(file, text + "\n![x](" + picture.string() + ")\n\n![p](/etc/passwd)\n");
  ChangelogView view(refusingOpener(opened), file);
  view.resize(500, 400);
  view.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
  auto* body = inspect(view).body;
  ASSERT_TRUE(body);
  QTextDocument* document = body->document();
  EXPECT_FALSE(document->toPlainText().contains('#')) << "the heading is rendered";
  EXPECT_FALSE(document->toPlainText().contains("document.write"));
  bool list = false, heading = false;
  std::vector<QString> anchors;
  // Walks the rendered document instead of its source: list items belong to a text list, headings
  // carry a level, and links are fragments with an anchor format.
  for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
    list = list || block.textList() != nullptr;
    heading = heading || block.blockFormat().headingLevel() == 1;
    for (auto it = block.begin(); !it.atEnd(); ++it)
      if (it.fragment().charFormat().isAnchor()) anchors.push_back(it.fragment().charFormat().anchorHref());
  }
  EXPECT_TRUE(list);
  EXPECT_TRUE(heading);
  ASSERT_FALSE(anchors.empty());
  EXPECT_EQ(anchors.front(), "https://murla.example/0.2.0");
  for (const auto& href : anchors) {
    EXPECT_FALSE(href.startsWith("javascript:")) << href.toStdString();
    EXPECT_FALSE(href.startsWith("file:")) << href.toStdString();
  }
  // Two pictures were added. The check is a lower bound because a document may ask for the same
  // resource more than once.
  EXPECT_GE(body->refusedResourceCount(), 2);
  plain.show();
  auto* plainBody = plain.findChild<MarkdownView*>("changelogBody");
  // The picture is 600 pixels high, so loading it would exceed the allowance of 200, which leaves
  // room for the extra lines and placeholders. Both views have the same width, so their text wraps
  // alike.
  EXPECT_LT(document->size().height(), plainBody->document()->size().height() + 200) << "no picture was loaded";

  // The signal is emitted directly for every link that survived rendering, and the opener must
  // have received just the web address, once.
  for (const auto& href : anchors) Q_EMIT body->anchorClicked(QUrl(href));
  EXPECT_EQ(opened, std::vector<std::string>{"https://murla.example/0.2.0"});
}

TEST(ChangelogView, CloseButtonAndEscapeAskToDismiss) {
  MURLA_REQUIRE_DISPLAY();
  std::vector<std::string> opened;
  // No file is given, so this also shows that a sheet with the red line can be dismissed.
  ChangelogView view(refusingOpener(opened), std::nullopt);
  QSignalSpy dismissed(&view, &ChangelogView::dismissRequested);
  view.resize(400, 300);
  view.show();
  // The button gets its place in resizeEvent, so its geometry is read only after the view has been
  // shown.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
  auto* close = view.findChild<QToolButton*>("changelogCloseButton");
  EXPECT_GT(close->geometry().left(), view.width() / 2) << "in the top-right corner";
  EXPECT_LT(close->geometry().top(), 40);
  QTest::mouseClick(close, Qt::LeftButton);
  EXPECT_EQ(dismissed.size(), 1);
  view.activateWindow();
  // A shortcut fires only in the active window, so the key must wait for activation.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
  QTest::keyClick(&view, Qt::Key_Escape);
  EXPECT_EQ(dismissed.size(), 2);
}

}  // namespace
