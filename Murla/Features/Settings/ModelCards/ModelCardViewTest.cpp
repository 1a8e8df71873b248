#include "Murla/Features/Settings/ModelCards/ModelCardView.h"

#include <gtest/gtest.h>

#include <cmath>
#include <QApplication>
#include <QGraphicsEffect>
#include <QLabel>
#include <QMenu>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include "Murla/Features/Settings/ModelCards/ProgressRingView.h"
#include "Murla/Features/Settings/ModelCards/StarRatingView.h"
#include "Murla/Features/SharedViews/MurlaStyle.h"
#include "TestSupport/TestStack.h"

namespace {

using Command = ModelCardCommand;

ModelCard card(QString name = "Whisper Tiny") {
  ModelCard c;
  c.displayName = std::move(name);
  c.accuracyStars = 2;
  c.speedStars = 5;
  c.storageSize = "75 MB";
  return c;
}

struct Recorder {
  std::vector<Command> commands;
  auto handler() {
    return [this](Command c) { commands.push_back(c); };
  }
};

TEST(ModelCardView, MenuItemsFollowTheDownloadState) {
  using Item = ModelCardView::MenuItem;
  const Item cancel{Command::cancelDownload, "Cancel Download", true};
  const Item show{Command::showInFileManager, "Show in File Manager"};
  const Item remove{Command::deleteModel, "Delete", true, true};
  struct Case {
    bool downloading, downloaded, canCancel;
    std::vector<Item> items;
  };
  for (const Case& c : {Case{false, false, true, {}}, Case{true, false, true, {cancel, show}},
                        Case{false, true, true, {show, remove}}, Case{true, true, true, {cancel, show, remove}},
                        Case{true, false, false, {show}}, Case{true, true, false, {show, remove}},
                        Case{false, false, false, {}}}) {
    SCOPED_TRACE(testing::Message() << "downloading " << c.downloading << ", downloaded " << c.downloaded
                                    << ", can cancel " << c.canCancel);
    EXPECT_EQ(ModelCardView::menuItems(c.downloading, c.downloaded, c.canCancel), c.items);
  }
}

TEST(ModelCardView, TheProgressTooltipTruncatesToWholePercent) {
  struct Case {
    double fraction;
    const char* text;
  };
  for (const Case& c : {Case{0, "Downloading\u2026 0%"}, Case{0.426, "Downloading\u2026 42%"},
                        Case{0.999, "Downloading\u2026 99%"}, Case{1.0, "Downloading\u2026 100%"},
                        Case{NAN, "Downloading\u2026 0%"}, Case{1.7, "Downloading\u2026 100%"}}) {
    EXPECT_EQ(ModelCardView::downloadingToolTip(c.fraction).toStdString(), c.text) << c.fraction;
  }
}

TEST(ModelCardView, TheStatusShowsOneControlForEachState) {
  MURLA_REQUIRE_DISPLAY();
  struct Case {
    const char* name;
    bool downloading, downloaded;
    QWidget* (*shown)(ModelCardView&);
  };
  const Case cases[] = {
      {"neither", false, false, [](ModelCardView& v) -> QWidget* { return v.downloadButton(); }},
      {"downloading", true, false, [](ModelCardView& v) -> QWidget* { return v.progressRing(); }},
      {"downloaded", false, true, [](ModelCardView& v) -> QWidget* { return v.checkMark(); }},
      {"downloading again", true, true, [](ModelCardView& v) -> QWidget* { return v.progressRing(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ModelCard data = card();
    data.isDownloading = c.downloading;
    data.isDownloaded = c.downloaded;
    data.downloadProgress = 0.426;
    ModelCardView view(data);
    view.show();
    QWidget* shown = c.shown(view);
    for (QWidget* part : {static_cast<QWidget*>(view.downloadButton()), static_cast<QWidget*>(view.progressRing()),
                          static_cast<QWidget*>(view.checkMark())})
      EXPECT_EQ(part->isVisible(), part == shown) << part->metaObject()->className();
    EXPECT_EQ(shown->toolTip().toStdString(), c.downloading    ? "Downloading\u2026 42%"
                                              : c.downloaded ? "Downloaded"
                                                             : "Download");
  }
}

TEST(ModelCardView, ClicksSpaceAndTheDownloadButtonAskForTheirCommands) {
  MURLA_REQUIRE_DISPLAY();
  Recorder recorder;
  ModelCardView view(card());
  view.setCommandHandler(recorder.handler());
  view.resize(420, 70);
  view.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));

  QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(200, 8));  // a gap between the parts
  QTest::mouseClick(view.nameLabel(), Qt::LeftButton);
  QTest::mouseClick(view.downloadButton(), Qt::LeftButton);
  view.setFocus(Qt::TabFocusReason);
  QTest::keyClick(&view, Qt::Key_Space);
  EXPECT_EQ(recorder.commands, (std::vector{Command::select, Command::select, Command::download, Command::select}));

  // While another model downloads the button is there but takes nothing.
  recorder.commands.clear();
  ModelCard busy = card();
  busy.canStartDownload = false;
  view.setCard(busy);
  EXPECT_TRUE(view.downloadButton()->isVisible());
  EXPECT_FALSE(view.downloadButton()->isEnabled());
  QTest::mouseClick(view.downloadButton(), Qt::LeftButton);
  EXPECT_TRUE(recorder.commands.empty() || recorder.commands == std::vector{Command::select})
      << "a press on the disabled button never asks for a download";
  EXPECT_EQ(std::count(recorder.commands.begin(), recorder.commands.end(), Command::download), 0);
}

TEST(ModelCardView, AProgressReportKeepsTheOpenMenuAndItsCommands) {
  MURLA_REQUIRE_DISPLAY();
  Recorder recorder;
  ModelCard data = card();
  data.isDownloading = true;
  data.downloadProgress = 0.1;
  ModelCardView view(data);
  view.setCommandHandler(recorder.handler());
  view.resize(420, 70);
  view.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));

  QContextMenuEvent event(QContextMenuEvent::Keyboard, QPoint(20, 20), view.mapToGlobal(QPoint(20, 20)));
  QApplication::sendEvent(&view, &event);
  QPointer<QMenu> menu = view.openMenu();
  ASSERT_TRUE(menu);
  ASSERT_EQ(menu->actions().size(), 2);

  ProgressRingView* ring = view.progressRing();
  data.downloadProgress = 0.5;
  view.setCard(data);
  EXPECT_EQ(view.progressRing(), ring);
  EXPECT_DOUBLE_EQ(ring->progress(), 0.5);
  EXPECT_EQ(ring->toolTip().toStdString(), "Downloading\u2026 50%");
  ASSERT_TRUE(menu) << "the menu survives the redraw";
  menu->actions().at(0)->trigger();
  EXPECT_EQ(recorder.commands, std::vector{Command::cancelDownload});
  menu->close();

  // A card with nothing to offer opens no menu.
  view.setCard(card());
  QApplication::sendEvent(&view, &event);
  EXPECT_EQ(view.openMenu(), nullptr);
}

TEST(ModelCardView, NamesArePlainTextAndLongOnesLeaveTheSizeColumnInPlace) {
  MURLA_REQUIRE_DISPLAY();
  QWidget window;
  auto* column = new QVBoxLayout(&window);
  ModelCard markup = card("<b>x</b>");
  markup.badge = "BEST FOR ENGLISH";
  auto* shortCard = new ModelCardView(markup);
  auto* longCard = new ModelCardView(card(QString(80, QChar('W'))));
  auto* plain = new ModelCardView(card());
  for (auto* view : {shortCard, longCard, plain}) column->addWidget(view);
  window.resize(500, 300);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

  EXPECT_EQ(shortCard->nameLabel()->textFormat(), Qt::PlainText);
  EXPECT_EQ(shortCard->nameLabel()->text(), "<b>x</b>");
  EXPECT_TRUE(longCard->nameLabel()->text().endsWith(QChar(0x2026))) << longCard->nameLabel()->text().toStdString();
  EXPECT_LE(longCard->nameLabel()->mapTo(longCard, QPoint(longCard->nameLabel()->width(), 0)).x(),
            longCard->sizeLabel()->geometry().left());
  for (auto* view : {shortCard, longCard}) {
    EXPECT_EQ(view->sizeLabel()->geometry(), plain->sizeLabel()->geometry());
    EXPECT_EQ(view->width(), plain->width());
  }
}

// A summary shows at most two lines and ends in "…" when cut; its card is as tall as the lines shown.
TEST(ModelCardView, SummariesWrapOverTwoLinesAtMost) {
  MURLA_REQUIRE_DISPLAY();
  struct Case {
    const char* name;
    QString summary;
    int lines;
    bool elided;
  };
  const QString sentence = "Fast and small, good for short notes. ";
  const Case cases[] = {
      {"one line", "Fast and small.", 1, false},
      {"markup", "<b>x</b>", 1, false},
      {"several lines", sentence.repeated(8).trimmed(), 2, true},
      {"one word without a space", QString(20'000, QChar('x')), 2, true},
      {"right to left", QString::fromUtf8("\u05de\u05d4\u05d9\u05e8 \u05d5\u05e7\u05d8\u05df ").repeated(20), 2, true},
  };
  QWidget window;
  auto* column = new QVBoxLayout(&window);
  std::vector<ModelCardView*> views;
  for (const Case& c : cases) {
    ModelCard data = card();
    data.summary = c.summary;
    views.push_back(new ModelCardView(data));
    column->addWidget(views.back());
  }
  auto* bare = new ModelCardView(card());
  column->addWidget(bare);
  window.resize(500, 700);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);

  const int lineSpacing = QFontMetrics(views[0]->summaryLabel()->font()).lineSpacing();
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    QLabel* summary = views[i]->summaryLabel();
    EXPECT_EQ(summary->textFormat(), Qt::PlainText);
    const QStringList lines = summary->text().split('\n');
    EXPECT_EQ(lines.size(), c.lines);
    EXPECT_EQ(lines.last().endsWith(QChar(0x2026)), c.elided);
    EXPECT_GE(summary->height(), c.lines * lineSpacing) << "never collapsed";
    EXPECT_LE(summary->geometry().right(), views[i]->sizeLabel()->geometry().left()) << "the size column stays free";
    EXPECT_EQ(views[i]->sizeLabel()->geometry().left(), bare->sizeLabel()->geometry().left());
  }
  EXPECT_EQ(cases[1].summary, views[1]->summaryLabel()->text());
  EXPECT_GT(views[2]->height(), views[0]->height());
  EXPECT_GT(views[0]->height(), bare->height()) << "a card without a summary has no summary line";
}

TEST(ModelCardView, SelectionAndAppearanceChangeTheOutlineAndShadow) {
  MURLA_REQUIRE_DISPLAY();
  ModelCard selected = card();
  selected.isSelected = true;
  ModelCardView view(selected);
  EXPECT_DOUBLE_EQ(view.outlineWidth(), 1.5);
  view.setCard(card());
  EXPECT_DOUBLE_EQ(view.outlineWidth(), 1.0);

  QPalette dark = view.palette();
  dark.setColor(QPalette::Window, Color::darkBackground());
  view.setPalette(dark);
  EXPECT_FALSE(view.shadow()->isEnabled()) << "no shadow in dark appearance";
  QPalette light = dark;
  light.setColor(QPalette::Window, QColor(236, 236, 236));
  view.setPalette(light);
  EXPECT_TRUE(view.shadow()->isEnabled());
}

// The featured cards at the settings window's width: each name is shown whole (v2 and v3 can be told
// apart), its badge moving under it when both do not fit on one line.
TEST(ModelCardView, FeaturedNamesStayWholeBesideOrAboveTheirBadge) {
  MURLA_REQUIRE_DISPLAY();
  for (int width : {440, 476, 520, 900}) {
    SCOPED_TRACE(width);
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    std::vector<ModelCardView*> views;
    for (auto [name, badge] : {std::pair{"Parakeet TDT v2 (English)", "BEST FOR ENGLISH"},
                               std::pair{"Parakeet TDT v3 (Multilingual)", "BEST FOR MULTILINGUAL"}}) {
      ModelCard featured = card(name);
      featured.badge = badge;
      views.push_back(new ModelCardView(featured));
      column->addWidget(views.back());
    }
    column->addStretch(1);
    window.resize(width, 400);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    for (ModelCardView* view : views) {
      QLabel* name = view->nameLabel();
      EXPECT_FALSE(name->text().endsWith(QChar(0x2026))) << name->text().toStdString();
      auto* badge = view->findChildren<QLabel*>().size() ? [&]() -> QLabel* {
        for (QLabel* label : view->findChildren<QLabel*>())
          if (label->text().startsWith("BEST FOR")) return label;
        return nullptr;
      }() : nullptr;
      ASSERT_NE(badge, nullptr);
      ASSERT_TRUE(badge->isVisible());
      const QRect nameRect(name->mapTo(view, QPoint(0, 0)), name->size());
      const QRect badgeRect(badge->mapTo(view, QPoint(0, 0)), badge->size());
      EXPECT_FALSE(nameRect.intersects(badgeRect));
      EXPECT_LE(badgeRect.right(), view->sizeLabel()->geometry().left()) << "the badge runs into the size column";
      EXPECT_LE(badgeRect.bottom(), view->height()) << "the badge is cut off by the card";
    }
  }
}

}  // namespace
