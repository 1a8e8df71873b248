/*
 * Tests the dictation indicator from the pure state table up to the pixels of a real window. The
 * first tests call static functions and need no window; the others set a state in a test store, or
 * content on a bare banner, and read back geometry, visibility and timers. Waiting is avoided
 * where possible by finishAnimations() or by an injected clock that the test moves itself. Tests
 * of frame timers and repaints run on real time and wait with generous limits.
 */
#include "Murla/Features/Transcription/Views/TranscriptionView.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QTest>
#include <QTextEdit>
#include <memory>
#include <vector>

#include "Murla/Features/SharedViews/MurlaStyle.h"
#include "Murla/Features/SharedViews/StyledButton.h"
#include "Murla/Features/Transcription/Views/InvisibleWindow.h"
#include "MurlaCore/Shared/Shared.h"
#include "TestSupport/IndicatorTestStore.h"
#include "TestSupport/TemporaryHome.h"
#include "TestSupport/TestStack.h"

namespace {

using F = TranscriptionFeature;
using Status = MurlaIndicatorView::Status;

using ViewStore = IndicatorTestStore;

// The default level lies between silence and full, so the orb has something to show.
F::State recording(double average = 0.3, double peak = 0.6) {
  F::State s;
  s.isRecording = true;
  s.meter = {average, peak};
  return s;
}

// The text goes in twice on purpose: pendingReview makes the state a review, but the banner takes
// the words it shows from previewText.
F::State reviewing(std::string text) {
  F::State s;
  s.previewText = text;
  s.pendingReview = F::PendingReview{.text = text, .duration = 2, .audioURL = "/tmp/murla-review.wav"};
  return s;
}

// 40 sentences of 62 characters make 2480, enough to overflow the 132 px box at the default text
// size, and over the 1000 characters by which the screenshot test recognises this text.
std::string longText() {
  std::string text;
  for (int i = 0; i < 40; ++i) text += "This sentence keeps the live preview going well past its box. ";
  return text;
}

class TranscriptionViewTest : public ::testing::Test {
 protected:
  // Built before the registry scope and destroyed after it, so the temporary home exists for as
  // long as the scope does.
  TemporaryHome home;
  SharedRegistry::Scope registry;
};

// Each row expects, in order, the orb status, the label, whether the overlay is visible, whether
// the text shows and whether it is a review. Several rows set two flags at once to fix the
// priority between them.
TEST_F(TranscriptionViewTest, DerivesStatusLabelAndVisibilityFromTheState) {
  struct Row {
    const char* name;
    F::State state;
    bool previewPanel;
    TranscriptionView::Presentation expected;
  };
  // Starts from a default State, so a row names just the fields it is about.
  auto with = [](auto change) { F::State s; change(s); return s; };
  const std::vector<Row> rows = {
      {"nothing, though the last text is still held", with([](F::State& s) { s.previewText = "done"; }), true,
       {Status::hidden, std::nullopt, false, true, false}},
      {"prewarming alone: orb, no label", with([](F::State& s) { s.isPrewarming = true; }), true,
       {Status::prewarming, std::nullopt, true, false, false}},
      {"recording", recording(), true, {Status::recording, QString::fromUtf8("Listening\u2026"), true, false, false}},
      {"refine tested before a new recording",
       with([](F::State& s) { s.isRefining = true; s.isRecording = true; }), true,
       {Status::refining, QString::fromUtf8("Refining\u2026"), true, false, false}},
      {"transcribing", with([](F::State& s) { s.isTranscribing = true; s.isPrewarming = true; }), true,
       {Status::transcribing, QString::fromUtf8("Transcribing\u2026"), true, false, false}},
      {"live text with the panel off shows the label",
       with([](F::State& s) { s.isRecording = true; s.previewText = "hello"; }), false,
       {Status::recording, QString::fromUtf8("Listening\u2026"), true, false, false}},
      {"live text with the panel on", with([](F::State& s) { s.isRecording = true; s.previewText = "hello"; }),
       true, {Status::recording, QString::fromUtf8("Listening\u2026"), true, true, false}},
      {"a review shows its text even with the panel off", reviewing("hello"), false,
       {Status::idle, QString::fromUtf8("Review & paste"), true, true, true}},
      {"a notice when nothing else is shown, instead of the last text",
       with([](F::State& s) { s.notice = "The history could not be saved"; s.previewText = "done"; }), true,
       {Status::idle, QString::fromUtf8("The history could not be saved"), true, false, false}},
      {"a new recording comes before a notice",
       with([](F::State& s) { s.notice = "The history could not be saved"; s.isRecording = true; }), true,
       {Status::recording, QString::fromUtf8("Listening\u2026"), true, false, false}},
  };
  // The trace adds the row's name to a failure, which would otherwise point to the same line for
  // all rows.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(TranscriptionView::present(row.state, row.previewPanel), row.expected);
  }
}

// Calls look() with a fixed time and level, so the expected numbers are exact and no widget is
// needed.
TEST_F(TranscriptionViewTest, OrbFollowsTheStatusTable) {
  const Meter silent{0, 0}, full{1, 1};
  const double t = 0;  // breath = 1
  EXPECT_DOUBLE_EQ(MurlaIndicatorView::look(Status::recording, silent, 34, 42, t).pulse, 1.0);
  EXPECT_DOUBLE_EQ(MurlaIndicatorView::look(Status::recording, silent, 34, 42, t).glowBlur, 9.0);
  EXPECT_DOUBLE_EQ(MurlaIndicatorView::look(Status::recording, full, 34, 42, t).pulse, 1.8);  // capped at +0.8
  // The same full level gives 42 while recording and 34 while prewarming, so the level enlarges
  // the orb in the first case and not in the second.
  EXPECT_EQ(MurlaIndicatorView::look(Status::recording, full, 34, 42, t).size, 42);
  EXPECT_EQ(MurlaIndicatorView::look(Status::prewarming, full, 34, 42, t).size, 34);
  EXPECT_EQ(MurlaIndicatorView::look(Status::hidden, full, 34, 42, t).opacity, 0);
  EXPECT_EQ(MurlaIndicatorView::look(Status::refining, full, 34, 42, t).glow,
            Color::withOpacity(Color::brandIndigo(), 0.45));
  // 2001-01-01T00:00:00Z is the orb's time origin.
  EXPECT_DOUBLE_EQ(MurlaIndicatorView::referenceSeconds(std::chrono::system_clock::from_time_t(978307200)), 0.0);
}

TEST_F(TranscriptionViewTest, ScreenUnderThePointIsHalfOpen) {
  // The second screen covers x from 1920 to 1920 + 1280 - 1 = 3199, so 3200 is the first column
  // outside it, as 1080 is the first row below the first screen.
  const QList<QRect> frames = {QRect(0, 0, 1920, 1080), QRect(1920, 0, 1280, 1024)};
  struct Row { QPoint point; int index; };
  for (const auto& row : std::vector<Row>{{{0, 0}, 0},
                                          {{1919, 1079}, 0},
                                          {{1920, 10}, 1},  // the right edge belongs to the neighbour
                                          {{3200, 10}, -1},
                                          {{10, 1080}, -1},  // the bottom edge belongs to no screen
                                          {{-1, 5}, -1}}) {
    EXPECT_EQ(InvisibleWindow::screenIndexContaining(frames, row.point), row.index)
        << row.point.x() << "," << row.point.y();
  }
}

// Renders every status in the indicator window and writes a screenshot of each into the build folder.
TEST_F(TranscriptionViewTest, EachStatusIsDrawnAtTheBottomCentreAtItsWidth) {
  MURLA_REQUIRE_DISPLAY();
  ViewStore store;
  InvisibleWindow window(store.store.view());
  TranscriptionView* view = window.view();
  TranscriptBanner* banner = view->banner();
  // The lambda reads this variable by reference, so adding to it later moves the orb's clock
  // without setting it again.
  double now = 1000.25;  // the orb's clock: moved past each status change's spring before the screenshot
  banner->orb()->setClock([&] { return now; });
  QDir().mkpath(MURLA_SCREENSHOT_DIR);

  struct Row {
    const char* name;
    F::State state;
    int cardWidth;  // 0: narrower than a text banner
  };
  F::State transcribing;
  transcribing.isTranscribing = true;
  F::State refining;
  refining.isRefining = true;
  F::State live = recording();
  live.previewText = longText();
  F::State emptyReview = reviewing("");
  F::State notice;
  // A long notice checks that a card sized by its label still stays narrower than one with text.
  notice.notice = "The history could not be saved: No space left on device";
  const std::vector<Row> rows = {
      {"listening", recording(), 0},
      {"transcribing", transcribing, 0},
      {"refining", refining, 0},
      {"review", reviewing("Meet me at the station at nine."), TranscriptBanner::reviewWidth},
      {"review-empty", emptyReview, TranscriptBanner::reviewWidth},
      {"live-preview-scrolling", live, TranscriptBanner::textWidth},
      {"notice", notice, 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    store.setState(row.state);
    // Ends the slide and the size change, so the card is measured at rest in its final place.
    view->finishAnimations();
    now += 10;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const QRect screen = window.screen()->geometry();
    // The window covers the whole screen from its origin, which lets the checks below compare the
    // card with the screen's width and height.
    ASSERT_EQ(window.geometry(), screen);

    const QRect card = view->visibleRegion().boundingRect();
    // The label's width depends on the font, so rows marked 0 get an upper limit and not an exact
    // width.
    if (row.cardWidth) EXPECT_EQ(card.width(), row.cardWidth);
    else EXPECT_LT(card.width(), TranscriptBanner::textWidth);
    // QRect::center() has whole pixels, so an even width may read half a pixel off or more; hence
    // the tolerance.
    EXPECT_NEAR(card.center().x(), screen.width() / 2.0, 1.0);
    // QRect::bottom() is the last row inside the rectangle, so the edge itself is one further.
    EXPECT_EQ(card.bottom() + 1, screen.height() - TranscriptionView::bottomPadding);

    // The expected width doubles as the mark of a review, the one state that is 600 px wide here.
    const bool reviewing = row.cardWidth == TranscriptBanner::reviewWidth;
    EXPECT_EQ(banner->findChild<QWidget*>("reviewSection")->isVisible(), reviewing);
    if (row.state.previewText.size() > 1000) {
      auto* text = banner->findChild<QTextEdit*>("transcriptText");
      EXPECT_TRUE(text->property("scrolls").toBool());
      EXPECT_EQ(text->height(), TranscriptBanner::maxTextHeight);
      // The box is taller than the 34 px orb and sets the row's height: 12 + 132 + 12 = 156 px.
      EXPECT_EQ(card.height(), 12 + TranscriptBanner::maxTextHeight + 12);
    }

    // grab() renders the widgets into an image of their own, so the desktop behind the window does
    // not appear in it.
    const QImage shot = window.grab().toImage();
    ASSERT_TRUE(shot.save(QString(MURLA_SCREENSHOT_DIR) + "/indicator-" + row.name + ".png"));
    // The card is the dark surface; the orb glows in the brand colours.
    const QColor surface = shot.pixelColor(card.left() + card.width() - 4, card.top() + card.height() / 2);
    EXPECT_LT(surface.lightness(), 40) << surface.name().toStdString();
    MurlaIndicatorView* orb = banner->orb();
    // QRectF gives the true middle of the 72 px orb, 36, where QRect would round down to 35.
    const QPointF orbCentre = QPointF(orb->mapTo(&window, QPoint(0, 0))) + QRectF(orb->rect()).center();
    EXPECT_NEAR(orbCentre.x(), card.left() + 16 + 17, 0.5);  // in its 34 px slot after the 16 px padding
    const QRect orbArea = QRectF(orbCentre - QPointF(17, 17), QSizeF(34, 34)).toRect();
    int brandPixels = 0;
    for (int y = orbArea.top(); y <= orbArea.bottom(); ++y)
      for (int x = orbArea.left(); x <= orbArea.right(); ++x) {
        const QColor c = shot.pixelColor(x, y);
        brandPixels += c.blue() > 150 && c.green() < 140;
      }
    // The area holds about 34 × 34 = 1156 pixels. Asking for 50 shows that an orb is drawn without
    // tying the test to its exact shade or phase.
    EXPECT_GT(brandPixels, 50);
  }
}

TEST_F(TranscriptionViewTest, TextOfExactlyTheBoxHeightDoesNotScroll) {
  MURLA_REQUIRE_DISPLAY();
  // Without a size handler the banner applies each size at once, so geometry can be read right
  // after setContent(). The empty callbacks are never called.
  TranscriptBanner banner(nullptr, nullptr, nullptr);
  auto* text = banner.findChild<QTextEdit*>("transcriptText");
  // Grow the text line by line until it passes the box; the last fitting height is kept without scrolling.
  std::string content = "word";
  int lastHeight = 0;
  for (int lines = 1; lines < 40; ++lines) {
    TranscriptBannerContent c;
    c.orbStatus = Status::recording;
    c.text = QString::fromStdString(content);
    c.textSize = TranscriptPreviewTextSize::large;
    banner.setContent(c);
    // setContent() has already set the wrapping width on this document, so this is the same height
    // the banner measured.
    const int natural = static_cast<int>(std::ceil(text->document()->size().height()));
    EXPECT_EQ(text->property("scrolls").toBool(), natural > TranscriptBanner::maxTextHeight);
    EXPECT_EQ(text->height(), std::min(natural, TranscriptBanner::maxTextHeight));
    lastHeight = natural;
    content += "\nword";
  }
  // Proves that the loop went past the box; if every text had fitted, the scrolling side of the
  // comparison would have gone untested.
  EXPECT_GT(lastHeight, TranscriptBanner::maxTextHeight);
  // Large text is 20 px. The size is read from the document, which is what the layout measures.
  EXPECT_EQ(text->document()->defaultFont().pixelSize(), 20);
}

TEST_F(TranscriptionViewTest, ShowsTheSourceApplicationsIconWhenOneIsInstalled) {
  MURLA_REQUIRE_DISPLAY();
  TranscriptBanner banner(nullptr, nullptr, nullptr);
  // Stands for a desktop that knows one application. Any other identifier gets a null icon, which
  // the banner treats as no icon.
  banner.setIconLookup([](const std::string& id) {
    if (id != "TextEditor") return QIcon();
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::green);
    return QIcon(pixmap);
  });
  auto* icon = banner.findChild<QWidget*>("sourceAppIcon");
  TranscriptBannerContent content;
  content.orbStatus = Status::recording;
  content.statusLabel = QString::fromUtf8("Listening\u2026");
  banner.setContent(content);
  // The width with orb and label alone is the baseline for the two comparisons below.
  const int withoutIcon = banner.cardSize().width();
  // The banner is never shown in this test, so isVisible() would be false in every case;
  // isHidden() gives the label's own state.
  EXPECT_TRUE(icon->isHidden());

  content.sourceAppBundleID = "TextEditor";
  banner.setContent(content);
  EXPECT_FALSE(icon->isHidden());
  // The 32 px source is brought down to the 18 px label, so an icon's own size does not affect the
  // row.
  EXPECT_EQ(icon->size(), QSize(18, 18));
  // The icon adds its 12 px gap and its 18 px width, 30 px in all, and the card grows by just
  // that.
  EXPECT_EQ(banner.cardSize().width(), withoutIcon + 12 + 18);

  // Going from a known identifier to an unknown one also checks that the earlier icon and its room
  // are removed.
  content.sourceAppBundleID = "NotInstalled";  // no icon, nothing reported
  banner.setContent(content);
  EXPECT_TRUE(icon->isHidden());
  EXPECT_EQ(banner.cardSize().width(), withoutIcon);
}

TEST_F(TranscriptionViewTest, TimersRunOnlyWhileSomethingIsShown) {
  MURLA_REQUIRE_DISPLAY();
  ViewStore store;
  InvisibleWindow window(store.store.view());
  TranscriptionView* view = window.view();
  MurlaIndicatorView* orb = view->banner()->orb();
  // An empty state must not bring up a window or start the orb, even though the view has already
  // rendered once.
  EXPECT_FALSE(window.isVisible());
  EXPECT_FALSE(orb->isAnimating());

  store.setState(recording());
  EXPECT_TRUE(window.isVisible());
  // The view's timer starts within setState(), so it can be checked directly, while the orb has to
  // wait for its window.
  EXPECT_TRUE(view->isAnimating());  // entering
  EXPECT_TRUE(QTest::qWaitFor([&] { return orb->isAnimating(); }, 10000)) << "once the window is on screen";

  store.setState(F::State{});
  EXPECT_TRUE(view->isAnimating());  // leaving: the banner fades out first
  // This exit runs on the real clock, with no finishAnimations(), so it also shows that the timer
  // stops by itself.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !view->isAnimating(); }, 20000));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !orb->isAnimating(); }, 20000));
  EXPECT_FALSE(window.isVisible());
  EXPECT_TRUE(view->visibleRegion().isEmpty());
}

// The orb's frame timer wakes only while the orb is on screen, whatever it shows: never while it is not
// shown or its window is minimised, and again once the window is back.
TEST_F(TranscriptionViewTest, TheOrbAnimatesOnlyWhileItIsOnScreenInEveryStatus) {
  MURLA_REQUIRE_DISPLAY();
  QWidget window;
  window.resize(200, 200);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  for (Status status : {Status::idle, Status::recording, Status::transcribing, Status::prewarming, Status::refining}) {
    SCOPED_TRACE(static_cast<int>(status));
    // The orb is destroyed at the end of each round, before the window, and takes itself out of
    // the window's children, so the next status starts alone.
    auto orb = std::make_unique<MurlaIndicatorView>(status, Meter{0.3, 0.6}, 1, 34, 42, &window);
    orb->resize(200, 200);
    // A child added to a window that is already visible stays hidden until show() is called, which
    // makes this first check possible.
    EXPECT_FALSE(orb->isAnimating()) << "not shown yet";
    orb->show();
    EXPECT_TRUE(QTest::qWaitFor([&] { return orb->isAnimating(); }, 10000)) << "shown";

    // Minimising leaves the orb's own visible flag as it is, so this covers a different condition
    // from the hide() at the end.
    window.showMinimized();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !orb->isAnimating(); }, 10000)) << "minimised";

    window.showNormal();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_TRUE(QTest::qWaitFor([&] { return orb->isAnimating(); }, 10000)) << "back on screen";

    orb->hide();
    // Checked without waiting, as hide() is expected to stop the timer before it returns.
    EXPECT_FALSE(orb->isAnimating()) << "hidden";
  }
}

// A frame of a translucent orb repaints what lies under it; one on a backdrop paints its rectangle whole
// (in the backdrop's colour where the orb leaves it) and nothing under it.
TEST_F(TranscriptionViewTest, AnOrbOnABackdropRepaintsNothingUnderIt) {
  MURLA_REQUIRE_DISPLAY();
  class CountingPaints : public QWidget {
   public:
    int paints = 0;

   protected:
    void paintEvent(QPaintEvent*) override { ++paints; }
  };
  // Counts the orb's paints from outside, without a subclass. Returning false passes each event
  // on, so the orb still draws itself.
  class OrbPaints : public QObject {
   public:
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override {
      if (event->type() == QEvent::Paint) ++paints;
      return false;
    }
  };
  const QColor backdrop(10, 10, 10);
  for (bool withBackdrop : {false, true}) {
    SCOPED_TRACE(withBackdrop);
    CountingPaints window;
    window.resize(300, 300);
    auto* orb = new MurlaIndicatorView(Status::idle, Meter{}, 1, 34, 42, &window);
    // At 120 px a side the orb's area is far larger than the 34 px orb, so its corners show the
    // backdrop.
    orb->setGeometry(50, 50, 120, 120);
    if (withBackdrop) orb->setBackdrop(backdrop);
    OrbPaints orbPaints;
    orb->installEventFilter(&orbPaints);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // The first showing paints the window in both cases, so the counts are taken after it and
    // compared with later ones.
    ASSERT_TRUE(QTest::qWaitFor([&] { return orbPaints.paints > 0; }, 10000));
    const int under = window.paints, frames = orbPaints.paints;
    orb->update();
    ASSERT_TRUE(QTest::qWaitFor([&] { return orbPaints.paints > frames; }, 10000));
    // Without a backdrop the window under the orb must paint again along with it; with one its
    // count must stay where it was.
    EXPECT_EQ(window.paints > under, !withBackdrop);
    if (withBackdrop) {
      EXPECT_EQ(orb->grab().toImage().pixelColor(1, 1), backdrop);
    }
  }
}

// While shown, a change of the card's size follows the banner's spring, bottom-centred, and the part of
// the window that takes clicks follows the card frame by frame. Stepped on an injected clock.
TEST_F(TranscriptionViewTest, SizeChangesWhileShownFollowTheSpringAndTheInputShapeFollowsTheCard) {
  MURLA_REQUIRE_DISPLAY();
  ViewStore store;
  InvisibleWindow window(store.store.view());
  TranscriptionView* view = window.view();
  double now = 50;
  // The view restarts its transitions on this clock, so from here time passes when the test
  // changes now.
  view->setClock([&] { return now; });
  // Must have the same values as the view's own spring, since the expected sizes are computed from
  // it.
  const Spring spring{0.4, 0.85};

  F::State shortLive = recording();
  shortLive.previewText = "Meet me";
  F::State longerLive = shortLive;
  longerLive.previewText = "Meet me at the station at nine, and bring the tickets, the map, the umbrella and "
                           "the sandwiches we made this morning; the train leaves at a quarter past.";
  struct Row {
    const char* name;
    F::State from, to;
  };
  const std::vector<Row> rows = {
      {"label to review: wider and taller", recording(), reviewing("Meet me at the station at nine.")},
      {"live text growing: taller", shortLive, longerLive},
      {"review to listening: smaller", reviewing("Meet me at the station at nine."), recording()},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Going through the empty state hides the banner, so the next state enters at its full size
    // and no change from the previous row is left over.
    store.setState(F::State{});
    view->finishAnimations();
    store.setState(row.from);
    view->finishAnimations();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const QSize from = view->visibleRegion().boundingRect().size();
    // The target is known as soon as setState() returns, because the layout runs inside it, while
    // the card on screen still has the old size.
    const QSize target = [&] {
      store.setState(row.to);
      return view->banner()->cardSize();
    }();
    // With equal sizes nothing would move and the checks below would pass without testing
    // anything.
    ASSERT_NE(from, target);
    EXPECT_TRUE(view->isAnimating());

    const double start = now;
    for (double t : {0.0, 0.05, 0.1, 0.2, 0.35}) {
      SCOPED_TRACE(t);
      now = start + t;
      view->stepAnimations();
      const double p = spring.progress(t);
      const QRect card = view->visibleRegion().boundingRect();
      // The view rounds to whole pixels, so up to a pixel may separate it from the computed size.
      EXPECT_NEAR(card.width(), from.width() + (target.width() - from.width()) * p, 1.0);
      EXPECT_NEAR(card.height(), from.height() + (target.height() - from.height()) * p, 1.0);
      EXPECT_NEAR(card.center().x(), window.width() / 2.0, 1.0);
      // No tolerance here: the card's top is derived from its current height, so its bottom edge
      // must stay put in every frame.
      EXPECT_EQ(card.bottom() + 1, window.height() - TranscriptionView::bottomPadding);
      // The window must pass on each frame's region, or clicks would go by the card's earlier
      // outline.
      EXPECT_EQ(window.inputRegion(), view->visibleRegion());
    }
    // Part way, the card is between the two sizes.
    now = start + 0.1;
    view->stepAnimations();
    const QSize mid = view->visibleRegion().boundingRect().size();
    EXPECT_NE(mid, from);
    EXPECT_NE(mid, target);

    // 2 s is five times the spring's 0.4 s, long enough for it to settle and for the timer to
    // stop.
    now = start + 2;
    view->stepAnimations();
    EXPECT_EQ(view->visibleRegion().boundingRect().size(), target);
    EXPECT_EQ(window.inputRegion(), view->visibleRegion());
    EXPECT_FALSE(view->isAnimating());
  }

  // Hidden in the middle of a size change: the frame timer stops once the banner is gone.
  store.setState(recording());
  view->finishAnimations();
  // Starts a size change that is 0.1 s old when the state empties, so the exit and the size change
  // overlap.
  store.setState(reviewing("hello"));
  now += 0.1;
  view->stepAnimations();
  store.setState(F::State{});
  now += 2;
  // One late frame has to complete everything: finish the size, hide the banner, stop the timer
  // and empty the region.
  view->stepAnimations();
  EXPECT_FALSE(view->isAnimating());
  EXPECT_FALSE(window.isVisible());
  EXPECT_TRUE(window.inputRegion().isEmpty());
}

// The dictation's task (the hotkey handler) is the application's to start, before any indicator exists:
// the view sends only what its buttons ask for.
TEST_F(TranscriptionViewTest, TheReviewButtonsSendTheirActionsAndTheViewNoTask) {
  MURLA_REQUIRE_DISPLAY();
  ViewStore store;
  InvisibleWindow window(store.store.view());
  // Lets queued calls run first, so an action sent late by the view's construction would also be
  // counted.
  QCoreApplication::processEvents();
  store.setState(reviewing("hello"));
  // The buttons are clicked on a review banner at rest.
  window.view()->finishAnimations();
  for (const char* name : {"pasteButton", "copyButton", "cancelButton"})
    window.findChild<StyledButton*>(name)->click();
  // One of each, not just three in all, shows that every button is tied to its own action.
  EXPECT_EQ(store.count<F::reviewPaste>(), 1);
  EXPECT_EQ(store.count<F::reviewCopy>(), 1);
  EXPECT_EQ(store.count<F::reviewCancel>(), 1);
  EXPECT_EQ(store.count<F::task>(), 0);
}

}  // namespace
