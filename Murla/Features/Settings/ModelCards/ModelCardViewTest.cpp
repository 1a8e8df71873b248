/*
 * Drives model cards as a user would, with clicks, keys and context menu events, and reads back
 * the visibility, text, geometry and painted pixels of their parts. A test typically starts from
 * the plain card(), changes a few fields and hands the result to a view through its constructor or
 * setCard(); where commands matter, a Recorder collects them and the test compares the list in
 * order. Layout tests put their cards in a window, show it and wait for its exposure before
 * measuring, because sizes are not settled earlier. One test drives ModelCardColumn instead, whose
 * Tab order has to follow its changing keys.
 */
#include "Murla/Features/Settings/ModelCards/ModelCardView.h"
#include "Murla/Features/Settings/ModelCards/ModelCardColumn.h"

#include <gtest/gtest.h>

#include <cmath>
#include <tuple>
#include <QApplication>
#include <QGraphicsEffect>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include "Murla/Features/Settings/ModelCards/ProgressRingView.h"
#include "Murla/Features/Settings/ModelCards/StarRatingView.h"
#include "Murla/Features/SharedViews/ControlStyle.h"
#include "Murla/Features/SharedViews/MurlaStyle.h"
#include "TestSupport/TestStack.h"
#include "TestSupport/ViewPalettes.h"

namespace {

using Command = ModelCardCommand;

// The baseline: not selected, not downloading, not on disk, no badge or summary, and free to start
// a download. So its status is the download button and its menu holds the single item "Download";
// tests change only the fields they are about.
ModelCard card(QString name = "Whisper Tiny") {
  ModelCard c;
  c.displayName = std::move(name);
  c.accuracyStars = 2;
  c.speedStars = 5;
  c.storageSize = "75 MB";
  return c;
}

// Keeps the commands in the order they were asked for, so a test can also see that one action
// asked for nothing extra.
struct Recorder {
  std::vector<Command> commands;
  auto handler() {
    // The lambda keeps a pointer to this recorder, not a copy. The recorder must stay in place
    // while the view can still call the handler, which is why tests declare it before the view or
    // its window.
    return [this](Command c) { commands.push_back(c); };
  }
};

TEST(ModelCardView, MenuItemsFollowTheDownloadState) {
  using Item = ModelCardView::MenuItem;
  // The values after the text are destructive, separatorBefore and enabled, in that order. So
  // "Delete" is destructive with a separator before it, and downloadLater is a plain item that is
  // disabled.
  const Item cancel{Command::cancelDownload, "Cancel Download", true};
  const Item show{Command::showInFileManager, "Show in File Manager"};
  const Item remove{Command::deleteModel, "Delete", true, true};
  const Item download{Command::download, "Download"};
  const Item downloadLater{Command::download, "Download", false, false, false};
  // canStart comes last with a default, so only the rows about a blocked download have to spell it
  // out.
  struct Case {
    bool downloading, downloaded, canCancel;
    std::vector<Item> items;
    bool canStart = true;
  };
  // The rows also pin down which flags have no effect: canCancel false changes nothing while no
  // download runs, and canStart false changes nothing once the model is on disk. A model both
  // downloading and downloaded gets the items of both states, cancel first.
  for (const Case& c : {Case{false, false, true, {download}}, Case{true, false, true, {cancel, show}},
                        Case{false, true, true, {show, remove}}, Case{true, true, true, {cancel, show, remove}},
                        Case{true, false, false, {show}}, Case{true, true, false, {show, remove}},
                        Case{false, false, false, {download}}, Case{false, false, true, {downloadLater}, false},
                        Case{false, true, true, {show, remove}, false}}) {
    SCOPED_TRACE(testing::Message() << "downloading " << c.downloading << ", downloaded " << c.downloaded
                                    << ", can cancel " << c.canCancel << ", can start " << c.canStart);
    // Compares whole items in order, so a wrong flag or a missing separator fails just as a wrong
    // text does.
    EXPECT_EQ(ModelCardView::menuItems(c.downloading, c.downloaded, c.canCancel, c.canStart), c.items);
  }
}

TEST(ModelCardView, TheProgressTooltipTruncatesToWholePercent) {
  struct Case {
    double fraction;
    const char* text;
  };
  // 0.426 gives 42.6 and shows 42; 0.999 shows 99, so 100% never appears before the fraction
  // reaches 1. 1.7 is clamped to 100. NaN shows 0 and has to be caught before any conversion to an
  // integer, which C++ leaves undefined for it.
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
    // Picks the expected control from a view. It is a function rather than a pointer to a widget
    // because each row's view is made only inside the loop, after this table.
    QWidget* (*shown)(ModelCardView&);
  };
  // In "downloading again" both flags are set, and the ring has to win over the check mark.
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
    // Set for each row, also those that are not downloading, so a fraction that leaked into
    // another state's tooltip would show up.
    data.downloadProgress = 0.426;
    ModelCardView view(data);
    // isVisible() is true only once the parents are shown too, so without this call no part would
    // count as visible.
    view.show();
    QWidget* shown = c.shown(view);
    // Comparing each part's visibility with "is it the expected one" checks both halves at once:
    // the right control is there and the other two are gone.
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
  // Sent to the label itself, so it counts as a selection only if the click travels on from the
  // label to the card.
  QTest::mouseClick(view.nameLabel(), Qt::LeftButton);
  QTest::mouseClick(view.downloadButton(), Qt::LeftButton);
  view.setFocus(Qt::TabFocusReason);
  QTest::keyClick(&view, Qt::Key_Space);
  // Exactly four commands for four actions: the press on the download button must give `download`
  // alone, without a `select` from the card beneath it.
  EXPECT_EQ(recorder.commands, (std::vector{Command::select, Command::select, Command::download, Command::select}));

  // While another model downloads the button is there but takes nothing.
  recorder.commands.clear();
  // Only canStartDownload differs from the card shown before, so the button must be disabled in
  // place and not hidden.
  ModelCard busy = card();
  busy.canStartDownload = false;
  view.setCard(busy);
  EXPECT_TRUE(view.downloadButton()->isVisible());
  EXPECT_FALSE(view.downloadButton()->isEnabled());
  QTest::mouseClick(view.downloadButton(), Qt::LeftButton);
  // Whether a press on the disabled button falls through to the card is left open, so both no
  // command and one `select` pass.
  EXPECT_TRUE(recorder.commands.empty() || recorder.commands == std::vector{Command::select})
      << "a press on the disabled button never asks for a download";
  EXPECT_EQ(std::count(recorder.commands.begin(), recorder.commands.end(), Command::download), 0);
}

TEST(ModelCardView, AProgressReportKeepsTheOpenMenuAndItsCommands) {
  MURLA_REQUIRE_DISPLAY();
  Recorder recorder;
  ModelCard data = card();
  // progressKnown keeps its default of true, so the menu has two items: "Cancel Download" and
  // "Show in File Manager".
  data.isDownloading = true;
  data.downloadProgress = 0.1;
  ModelCardView view(data);
  view.setCommandHandler(recorder.handler());
  view.resize(420, 70);
  view.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));

  // Local and global position name the same point of the card. The event is sent a second time
  // further down, which works because the view has not moved.
  QContextMenuEvent event(QContextMenuEvent::Keyboard, QPoint(20, 20), view.mapToGlobal(QPoint(20, 20)));
  // The menu has to open without running its own event loop: if it did, this call would not return
  // until the menu closed, and openMenu() could not be read next.
  QApplication::sendEvent(&view, &event);
  // A QPointer turns null when its menu is deleted, so the later check really notices a menu
  // destroyed by the redraw instead of reading a dangling pointer.
  QPointer<QMenu> menu = view.openMenu();
  ASSERT_TRUE(menu);
  ASSERT_EQ(menu->actions().size(), 2);

  ProgressRingView* ring = view.progressRing();
  data.downloadProgress = 0.5;
  view.setCard(data);
  // The same ring object must survive the update; a rebuilt one would lose whatever was attached
  // to it and show that setCard() did not work in place.
  EXPECT_EQ(view.progressRing(), ring);
  EXPECT_DOUBLE_EQ(ring->progress(), 0.5);
  EXPECT_EQ(ring->toolTip().toStdString(), "Downloading\u2026 50%");
  ASSERT_TRUE(menu) << "the menu survives the redraw";
  // Fires the action as if it were chosen, but leaves the menu open, hence the explicit close
  // after it.
  menu->actions().at(0)->trigger();
  EXPECT_EQ(recorder.commands, std::vector{Command::cancelDownload});
  menu->close();

  // A card not yet on disk offers its download.
  view.setCard(card());
  QApplication::sendEvent(&view, &event);
  ASSERT_TRUE(view.openMenu());
  // The first item was "Cancel Download" in the earlier menu and is "Download" now, so this also
  // proves that the menu was built from the new card and not reused.
  view.openMenu()->actions().at(0)->trigger();
  EXPECT_EQ(recorder.commands, (std::vector{Command::cancelDownload, Command::download}));
  view.openMenu()->close();
}

TEST(ModelCardView, NamesArePlainTextAndLongOnesLeaveTheSizeColumnInPlace) {
  MURLA_REQUIRE_DISPLAY();
  QWidget window;
  auto* column = new QVBoxLayout(&window);
  ModelCard markup = card("<b>x</b>");
  markup.badge = "BEST FOR ENGLISH";
  auto* shortCard = new ModelCardView(markup);
  // Eighty wide letters cannot fit: even at 7 px each they need 560 px, and the window is 500 px
  // wide.
  auto* longCard = new ModelCardView(card(QString(80, QChar('W'))));
  auto* plain = new ModelCardView(card());
  for (auto* view : {shortCard, longCard, plain}) column->addWidget(view);
  window.resize(500, 300);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

  EXPECT_EQ(shortCard->nameLabel()->textFormat(), Qt::PlainText);
  EXPECT_EQ(shortCard->nameLabel()->text(), "<b>x</b>");
  EXPECT_TRUE(longCard->nameLabel()->text().endsWith(QChar(0x2026))) << longCard->nameLabel()->text().toStdString();
  // The name is nested in the title widget, so its right edge is mapped to the card before it is
  // compared with the size label's position.
  EXPECT_LE(longCard->nameLabel()->mapTo(longCard, QPoint(longCard->nameLabel()->width(), 0)).x(),
            longCard->sizeLabel()->geometry().left());
  for (auto* view : {shortCard, longCard}) {
    // The three cards have the same size text, so a difference here can come only from the name or
    // the badge pushing the column.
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
  // The repeated sentence is 303 characters long and breaks at spaces; the 20,000 letter word
  // offers no space and must be broken inside. In the right to left row the "…" is still the last
  // character of the string, whichever side it is drawn on.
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
  // The reference without a summary: it gives the undisturbed position of the size column and the
  // height of a card with no summary line.
  auto* bare = new ModelCardView(card());
  column->addWidget(bare);
  window.resize(500, 700);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  // Layout requests are posted, not handled at once. Delivering them now makes the heights
  // measured below final.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);

  const int lineSpacing = QFontMetrics(views[0]->summaryLabel()->font()).lineSpacing();
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    QLabel* summary = views[i]->summaryLabel();
    EXPECT_EQ(summary->textFormat(), Qt::PlainText);
    // The view puts explicit line breaks into the label's text, so the lines can be counted from
    // the text without measuring it.
    const QStringList lines = summary->text().split('\n');
    EXPECT_EQ(lines.size(), c.lines);
    EXPECT_EQ(lines.last().endsWith(QChar(0x2026)), c.elided);
    EXPECT_GE(summary->height(), c.lines * lineSpacing) << "never collapsed";
    EXPECT_LE(summary->geometry().right(), views[i]->sizeLabel()->geometry().left()) << "the size column stays free";
    EXPECT_EQ(views[i]->sizeLabel()->geometry().left(), bare->sizeLabel()->geometry().left());
  }
  // The tags must come through as typed: neither interpreted, nor stripped, nor escaped.
  EXPECT_EQ(cases[1].summary, views[1]->summaryLabel()->text());
  // Together with the next check this orders the heights: two summary lines, then one, then none.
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

  // Only the Window colour changes, so the card has to judge light or dark from it. setPalette()
  // sends the change event that lets the card react without being shown.
  QPalette dark = view.palette();
  dark.setColor(QPalette::Window, Color::darkBackground());
  view.setPalette(dark);
  EXPECT_FALSE(view.shadow()->isEnabled()) << "no shadow in dark appearance";
  // Copied from the dark palette, so again the Window colour alone must bring the shadow back.
  QPalette light = dark;
  light.setColor(QPalette::Window, QColor(236, 236, 236));
  view.setPalette(light);
  EXPECT_TRUE(view.shadow()->isEnabled());
}

// The featured cards at the settings window's width: each name is shown whole (v2 and v3 can be told
// apart), its badge moving under it when both do not fit on one line.
TEST(ModelCardView, FeaturedNamesStayWholeBesideOrAboveTheirBadge) {
  MURLA_REQUIRE_DISPLAY();
  // From a narrow window to a wide one. The test does not demand either arrangement at a given
  // width, only that name and badge are whole and apart.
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
      // The view has no accessor for its badge, so it is found by its text. The lambda runs at
      // once and gives null if no label matches, which the assertion below reports.
      auto* badge = view->findChildren<QLabel*>().size() ? [&]() -> QLabel* {
        for (QLabel* label : view->findChildren<QLabel*>())
          if (label->text().startsWith("BEST FOR")) return label;
        return nullptr;
      }() : nullptr;
      ASSERT_NE(badge, nullptr);
      ASSERT_TRUE(badge->isVisible());
      // Both labels are nested below the card, so both rectangles are mapped to card coordinates;
      // their own geometry() would be relative to their parents.
      const QRect nameRect(name->mapTo(view, QPoint(0, 0)), name->size());
      const QRect badgeRect(badge->mapTo(view, QPoint(0, 0)), badge->size());
      EXPECT_FALSE(nameRect.intersects(badgeRect));
      EXPECT_LE(badgeRect.right(), view->sizeLabel()->geometry().left()) << "the badge runs into the size column";
      EXPECT_LE(badgeRect.bottom(), view->height()) << "the badge is cut off by the card";
    }
  }
}

}  // namespace

namespace cardsInAScrollArea {

// Gives null when no label has a badge text, so callers must check the result first.
QLabel* badgeOf(ModelCardView* view) {
  for (QLabel* label : view->findChildren<QLabel*>())
    if (label->text().startsWith("BEST FOR")) return label;
  return nullptr;
}

// The card must be an ancestor of the part, as mapTo() requires.
QRect rectIn(QWidget* part, QWidget* card) { return QRect(part->mapTo(card, QPoint(0, 0)), part->size()); }

// Pixels of the rectangle in the card's own drawing that are the badge's purple.
int purplePixels(ModelCardView* view, const QRect& rect) {
  // Renders the card with its children into an image of device pixels, which is why the ratio is
  // needed to address it.
  const QImage image = view->grab().toImage();
  const qreal ratio = image.devicePixelRatio();
  const QColor purple = Color::brandPurple();
  int count = 0;
  for (int y = rect.top(); y <= rect.bottom(); ++y)
    for (int x = rect.left(); x <= rect.right(); ++x) {
      // Samples one device pixel for each logical one: at a ratio of 2, logical x 10 reads column
      // 20. The count therefore compares with the rectangle's width times height on any display.
      const QColor pixel = image.pixelColor(QPoint(int(x * ratio), int(y * ratio)));
      // Allows a total difference below 30 over the three channels: 9 off in each (27) still
      // counts as purple, 10 off in each (30) does not.
      if (std::abs(pixel.red() - purple.red()) + std::abs(pixel.green() - purple.green()) +
              std::abs(pixel.blue() - purple.blue()) < 30)
        ++count;
    }
  return count;
}

// The lowest row that the label's text inks when drawn as the label draws it, without the label's bounds.
int lowestInkedRow(QLabel* label) {
  // The 20 extra rows catch ink that would fall below the label's bottom edge, where the label
  // itself would cut it.
  QImage image(label->width(), label->height() + 20, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  painter.setFont(label->font());
  painter.setPen(Qt::black);
  painter.drawText(image.rect(), int(label->alignment()), label->text());
  painter.end();
  // Scans upwards, so the first row with a pixel that is not white is the lowest inked one.
  for (int y = image.height() - 1; y >= 0; --y)
    for (int x = 0; x < image.width(); ++x)
      if (image.pixelColor(x, y) != Qt::white) return y;
  return -1;
}

}  // namespace cardsInAScrollArea

// As the settings window shows them: in a scrolled column, the window narrowed and widened. Every card is
// exactly as tall as its lines, every badge lies inside its card and is painted, and no line is cut.
TEST(ModelCardView, BadgesAndSummariesFitTheirCardsAtEveryWidth) {
  MURLA_REQUIRE_DISPLAY();
  using namespace cardsInAScrollArea;
  QScrollArea window;
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(20, 20, 20, 20);
  std::vector<ModelCardView*> views;
  const QString summary = "A small general model that refines short dictations quickly on any machine.";
  for (auto [name, badge, withSummary] :
       {std::tuple{"Parakeet TDT v2 (English)", "BEST FOR ENGLISH", false},
        std::tuple{"Parakeet TDT v3 (Multilingual)", "BEST FOR MULTILINGUAL", false},
        std::tuple{"Refine Default", "", true}, std::tuple{"Whisper Tiny", "", false}}) {
    ModelCard data = card(name);
    if (*badge) data.badge = badge;
    if (withSummary) data.summary = summary;
    views.push_back(new ModelCardView(data));
    column->addWidget(views.back());
  }
  column->addStretch(1);
  window.setWidget(content);
  // Makes the content follow the width of the scroll area; the cards are laid out anew with each
  // window width.
  window.setWidgetResizable(true);
  window.resize(440, 600);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  // Goes down to 440 and up again, so a card that grew taller for wrapped text must also give the
  // height back; growing alone would leave a gap.
  for (int width : {700, 900, 440, 700, 900}) {
    SCOPED_TRACE(width);
    window.resize(width, 600);
    // The wait lets the resize arrive, the next call delivers the layout requests it caused, and
    // the last one handles what those left behind. Measuring earlier could read the previous
    // width's heights.
    QTest::qWait(20);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QApplication::processEvents();
    EXPECT_TRUE(ViewPalettes::saveScreenshot(window, MURLA_SCREENSHOT_DIR, QString("model-cards-%1").arg(width)));
    for (ModelCardView* view : views) {
      SCOPED_TRACE(view->nameLabel()->text().toStdString());
      // Exact equality on purpose: a taller card shows a gap, a shorter one cuts a line.
      EXPECT_EQ(view->height(), view->layout()->totalHeightForWidth(view->width())) << "a gap or a cut line";
      QLabel* name = view->nameLabel();
      EXPECT_GE(name->height(), name->sizeHint().height());
      // bottom() is the last row inside the rectangle. In a card 70 px high it may be at most 60,
      // which leaves rows 61 to 69 free below the name.
      EXPECT_LE(rectIn(name, view).bottom(), view->height() - 10);
      if (QLabel* badge = badgeOf(view); badge && view->card().badge) {
        ASSERT_TRUE(badge->isVisible());
        const QRect badgeRect = rectIn(badge, view);
        // geometry() is relative to the parent widget, and a child is clipped to its parent. A
        // badge can thus lie inside the card and still be cut by its own line.
        EXPECT_TRUE(QRect(QPoint(0, 0), badge->parentWidget()->size()).contains(badge->geometry()))
            << "the badge lies outside its line";
        EXPECT_LE(badgeRect.bottom(), view->height() - 10) << "the badge is cut off by the card";
        EXPECT_FALSE(badgeRect.intersects(rectIn(name, view)));
        // A visible widget may still be covered or clipped, so the pixels decide. For a badge of
        // 120 by 18 px, more than 720 of its 2160 pixels must be purple; the rest is left for the
        // letters and edges.
        EXPECT_GT(purplePixels(view, badgeRect), badgeRect.width() * badgeRect.height() / 3) << "never painted";
      }
      if (view->card().summary) {
        QLabel* text = view->summaryLabel();
        const int lines = int(text->text().split('\n').size());
        EXPECT_GE(text->height(), lines * QFontMetrics(text->font()).lineSpacing()) << "the last line is cut";
        // The line spacing check above is nominal; this one uses the ink, so it also catches
        // letters that reach below the label.
        EXPECT_LT(lowestInkedRow(text), text->height()) << "the descenders of the last line are cut";
        EXPECT_LE(rectIn(text, view).bottom(), view->height() - 10);
      }
    }
  }
}

// Everything the mouse does to a card, the keyboard does: Return or Space selects, Tab reaches the
// download button, the Menu key and Shift+F10 open the menu (a card not on disk offers its download),
// and once the download starts the card keeps the focus so its menu can cancel it.
TEST(ModelCardView, TheKeyboardSelectsDownloadsAndCancels) {
  MURLA_REQUIRE_DISPLAY();
  Recorder recorder;
  QWidget window;
  auto* column = new QVBoxLayout(&window);
  auto* view = new ModelCardView(card());
  view->setCommandHandler(recorder.handler());
  column->addWidget(view);
  window.resize(480, 120);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  // QApplication::focusWidget() reports a widget only in the active window, so the focus checks
  // below depend on this.
  QApplication::setActiveWindow(&window);
  view->setFocus(Qt::TabFocusReason);

  // Return and Enter are separate keys in Qt, the second being the one on the keypad, so both are
  // tried.
  for (int key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space}) QTest::keyClick(view, Qt::Key(key));
  EXPECT_EQ(recorder.commands, std::vector<Command>(3, Command::select));

  struct Opener {
    const char* name;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
  };
  for (const Opener& opener : {Opener{"Menu", Qt::Key_Menu, Qt::NoModifier},
                               Opener{"Shift+F10", Qt::Key_F10, Qt::ShiftModifier}}) {
    SCOPED_TRACE(opener.name);
    QTest::keyClick(view, opener.key, opener.modifiers);
    QMenu* menu = view->openMenu();
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->actions().size(), 1);
    EXPECT_EQ(menu->actions().at(0)->text(), "Download");
    EXPECT_TRUE(menu->actions().at(0)->isEnabled());
    // The menu's corner must lie within the card's rectangle on the screen, since a key press has
    // no pointer position to open at.
    EXPECT_TRUE(QRect(view->mapToGlobal(QPoint(0, 0)), view->size()).contains(menu->pos()))
        << "opened at the card, not at the pointer";
    menu->close();
  }

  recorder.commands.clear();
  QTest::keyClick(view, Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), view->downloadButton());
  EXPECT_EQ(view->downloadButton()->accessibleName(), "Download Whisper Tiny");
  // Space now belongs to the button, so it must give `download` and no `select` from the card.
  QTest::keyClick(view->downloadButton(), Qt::Key_Space);
  EXPECT_EQ(recorder.commands, std::vector{Command::download});

  ModelCard downloading = card();
  downloading.isDownloading = true;
  downloading.downloadProgress = 0.1;
  // This hides the download button while it has the focus. Qt would then pass the focus to the
  // next widget in the chain, so the card has to take it for the menu keys below to reach it.
  view->setCard(downloading);
  EXPECT_EQ(QApplication::focusWidget(), view) << "the focus stays with the card";
  QTest::keyClick(view, Qt::Key_F10, Qt::ShiftModifier);
  ASSERT_NE(view->openMenu(), nullptr);
  EXPECT_EQ(view->openMenu()->actions().at(0)->text(), "Cancel Download");
  view->openMenu()->actions().at(0)->trigger();
  view->openMenu()->close();
  EXPECT_EQ(recorder.commands, (std::vector{Command::download, Command::cancelDownload}));
}

// Tab goes through the cards in their order, then on to what the column holds under them, also for cards
// made after the window was built, which Qt would put at the end of the window's tab order.
TEST(ModelCardColumn, TabGoesThroughTheCardsInOrderThenBelowThem) {
  MURLA_REQUIRE_DISPLAY();
  QWidget window;
  auto* outer = new QVBoxLayout(&window);
  auto* before = new QPushButton("before");
  outer->addWidget(before);
  // Made with its first cards inside a section of its own, placed in the window afterwards, as the
  // settings window's sections are.
  auto* section = new QWidget;
  auto* sectionColumn = new QVBoxLayout(section);
  auto* owner = new QWidget(section);
  sectionColumn->addWidget(owner);
  auto* column = new QVBoxLayout(owner);
  auto* below = new QPushButton("Show more", owner);
  column->addWidget(below);
  ModelCardColumn cards(owner, column, [](const std::string&, Command) {});
  // These first cards are made before the section belongs to the window. The cards are identical;
  // only their keys tell them apart.
  cards.setKeys({"a", "b"}, [](std::size_t) { return card(); });
  outer->addWidget(section);
  auto* after = new QPushButton("after");
  outer->addWidget(after);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  QApplication::setActiveWindow(&window);

  // Builds the expected chain, each card followed by its download button, and walks it with real
  // Tab presses. A failed ASSERT inside leaves only this lambda, and the test goes on with the
  // next order.
  const auto expectOrder = [&](const std::vector<std::string>& keys) {
    std::vector<QWidget*> expected{before};
    for (const std::string& key : keys) {
      ModelCardView* view = cards.card(key);
      ASSERT_NE(view, nullptr);
      expected.push_back(view);
      expected.push_back(view->downloadButton());
    }
    expected.push_back(below);
    expected.push_back(after);
    before->setFocus(Qt::TabFocusReason);
    std::vector<QWidget*> visited{QApplication::focusWidget()};
    // Starts at 1 because `before` is already recorded. Two cards make 7 stops and 6 Tab presses;
    // five cards make 13 stops and 12 presses.
    for (std::size_t i = 1; i < expected.size(); ++i) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      visited.push_back(QApplication::focusWidget());
    }
    EXPECT_EQ(visited, expected);
  };
  // The same keys again, now that the section is inside the window, so the order is checked with
  // no card added or removed.
  cards.setKeys({"a", "b"}, [](std::size_t) { return card(); });
  expectOrder({"a", "b"});
  // New cards go in before, between and after the existing ones, the places where appending to the
  // end of the chain would give a wrong order.
  cards.setKeys({"x", "a", "y", "b", "z"}, [](std::size_t) { return card(); });
  QApplication::processEvents();
  expectOrder({"x", "a", "y", "b", "z"});
  // Removes three cards and swaps the other two, so the order must follow the keys and not the age
  // of the cards.
  cards.setKeys({"b", "a"}, [](std::size_t) { return card(); });
  QApplication::processEvents();
  expectOrder({"b", "a"});
}

// The secondary texts (size, rating words, summary) stand out by 4.5:1 from the card they are drawn on,
// the selected card's purple tint included, in light, dark and the system's own palette.
TEST(ModelCardView, SecondaryTextIsReadableOnEveryCard) {
  MURLA_REQUIRE_DISPLAY();
  struct Appearance {
    const char* name;
    QPalette palette;
  };
  for (const Appearance& appearance : {Appearance{"light", ViewPalettes::light()},
                                       Appearance{"dark", ViewPalettes::dark()},
                                       Appearance{"system", QApplication::palette()}}) {
    for (bool selected : {false, true}) {
      SCOPED_TRACE(testing::Message() << appearance.name << (selected ? ", selected" : ""));
      QWidget window;
      // Set on the window before the card is added, so the card gets its colours by inheritance,
      // as it would in a real window.
      window.setPalette(appearance.palette);
      auto* column = new QVBoxLayout(&window);
      ModelCard data = card();
      data.isSelected = selected;
      data.summary = "Fast and small.";
      auto* view = new ModelCardView(data);
      column->addWidget(view);
      window.resize(480, 140);
      window.show();
      ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
      const QImage image = view->grab().toImage();
      // The card's own colour, in the gap left of the size column.
      const QPoint gap(view->sizeLabel()->geometry().left() - 6, view->height() / 2);
      // The background is read from the drawn card because the selection tint is part of it. The
      // point is in logical pixels and is scaled to the image's device pixels.
      const QColor background = image.pixelColor(gap * image.devicePixelRatio());
      for (QLabel* label : {view->sizeLabel(), view->summaryLabel()}) {
        // Takes the text colour from the palette, since sampled letter pixels would be blended
        // with the background at their edges and give too low a contrast.
        const QColor ink = label->palette().color(label->foregroundRole());
        EXPECT_GE(contrastRatio(ink, background), 4.5) << label->text().toStdString();
      }
      EXPECT_TRUE(ViewPalettes::saveScreenshot(window, MURLA_SCREENSHOT_DIR,
                                               QString("model-card-%1%2").arg(appearance.name, selected ? "-selected" : "")));
    }
  }
}
