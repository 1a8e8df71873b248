/*
 * Drives a model card through its public surface, with no model or download behind it. Two tests
 * call the static functions for menu items and tooltip text and need no display; the others build
 * real widgets, feed them card data through the constructor or setCard, and read back the visible
 * parts, the geometry or the commands sent. Commands arrive in a Recorder in the order they were
 * asked for, so a test can compare whole sequences of clicks and keys.
 */
#include "Murla/Features/SharedViews/ModelCardView.h"

#include <gtest/gtest.h>

#include <cmath>
#include <QApplication>
#include <QGraphicsEffect>
#include <QLabel>
#include <QMenu>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include "Murla/Features/SharedViews/MurlaStyle.h"
#include "Murla/Features/SharedViews/ProgressRingView.h"
#include "Murla/Features/SharedViews/StarRatingView.h"
#include "TestSupport/TestStack.h"

namespace {

using Command = ModelCardCommand;

// Tests set on the returned card only the fields they are about; the download and selection flags
// stay at their defaults.
ModelCard card(QString name = "Whisper Tiny") {
  ModelCard c;
  c.displayName = std::move(name);
  c.accuracyStars = 2;
  c.speedStars = 5;
  c.storageSize = "75 MB";
  return c;
}

// The handler captures this, so a Recorder has to outlive the view it is given to: declare it
// before the view, so that it is destroyed after it.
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
    bool downloading, downloaded;
    std::vector<Item> items;
  };
  // Showing the file is offered in both states, cancelling only during a download and deleting
  // only once downloaded. The order counts as well, because the lists are compared whole.
  for (const Case& c : {Case{false, false, {}}, Case{true, false, {cancel, show}}, Case{false, true, {show, remove}},
                        Case{true, true, {cancel, show, remove}}}) {
    SCOPED_TRACE(testing::Message() << "downloading " << c.downloading << ", downloaded " << c.downloaded);
    EXPECT_EQ(ModelCardView::menuItems(c.downloading, c.downloaded), c.items);
  }
}

TEST(ModelCardView, TheProgressTooltipTruncatesToWholePercent) {
  struct Case {
    double fraction;
    const char* text;
  };
  // 0.999 gives 99%, not 100%, so a full figure appears only when the download is complete. A
  // fraction that is not a number reads as 0%, and 1.7 is held at 100%.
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
  // When both flags are set the download wins: the ring is shown, not the check mark.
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
    // Set in all four cases, so the ring has to follow the downloading flag and not merely a
    // progress above zero.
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

  // A click on the gap and one on the name both select the card, while one on the download button
  // asks for the download and does not select as well.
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
  // Whether a click on the disabled button reaches the card is left open: no command and a single
  // select both pass.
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
  // A QPointer turns null when its menu is deleted, so the later check on it notices a setCard
  // that destroys the open menu.
  QPointer<QMenu> menu = view.openMenu();
  ASSERT_TRUE(menu);
  // Cancel and show, as the card is downloading but not downloaded; the first of them is triggered
  // below.
  ASSERT_EQ(menu->actions().size(), 2);

  ProgressRingView* ring = view.progressRing();
  data.downloadProgress = 0.5;
  view.setCard(data);
  // The same ring must be updated in place; a new one at 50% would pass the checks that follow but
  // not this one.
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
  // Eighty wide letters cannot fit a 500 pixel window, so the label has to shorten its text and
  // end it with an ellipsis.
  auto* longCard = new ModelCardView(card(QString(80, QChar('W'))));
  auto* plain = new ModelCardView(card());
  for (auto* view : {shortCard, longCard, plain}) column->addWidget(view);
  window.resize(500, 300);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

  EXPECT_EQ(shortCard->nameLabel()->textFormat(), Qt::PlainText);
  EXPECT_EQ(shortCard->nameLabel()->text(), "<b>x</b>");
  EXPECT_TRUE(longCard->nameLabel()->text().endsWith(QChar(0x2026))) << longCard->nameLabel()->text().toStdString();
  EXPECT_LE(longCard->nameLabel()->geometry().right(), longCard->sizeLabel()->geometry().left());
  // The plain card is the yardstick: neither a badge nor an overlong name may shift the size label
  // or widen the card, or the sizes would not line up down the column.
  for (auto* view : {shortCard, longCard}) {
    EXPECT_EQ(view->sizeLabel()->geometry(), plain->sizeLabel()->geometry());
    EXPECT_EQ(view->width(), plain->width());
  }
}

TEST(ModelCardView, SelectionAndAppearanceChangeTheOutlineAndShadow) {
  MURLA_REQUIRE_DISPLAY();
  ModelCard selected = card();
  selected.isSelected = true;
  ModelCardView view(selected);
  EXPECT_DOUBLE_EQ(view.outlineWidth(), 1.5);
  view.setCard(card());
  EXPECT_DOUBLE_EQ(view.outlineWidth(), 1.0);

  // Only the Window colour differs between the two palettes, so the shadow has to follow that
  // colour. Going back to light also shows that the effect is switched on again after having been
  // disabled.
  QPalette dark = view.palette();
  dark.setColor(QPalette::Window, Color::darkBackground());
  view.setPalette(dark);
  EXPECT_FALSE(view.graphicsEffect()->isEnabled()) << "no shadow in dark appearance";
  QPalette light = dark;
  light.setColor(QPalette::Window, QColor(236, 236, 236));
  view.setPalette(light);
  EXPECT_TRUE(view.graphicsEffect()->isEnabled());
}

}  // namespace
