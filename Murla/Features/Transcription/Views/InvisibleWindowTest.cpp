#include "Murla/Features/Transcription/Views/InvisibleWindow.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QTest>

#include "Murla/Features/SharedViews/StyledButton.h"
#include "MurlaCore/Shared/Shared.h"
#include "TestSupport/IndicatorTestStore.h"
#include "TestSupport/TemporaryHome.h"
#include "TestSupport/TestStack.h"

// Last: Xlib defines macros (Status, None, Bool) that clash with names above. This file needs none of
// them, and a unity build compiles the files after it in the same unit, so they go again.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#undef Status
#undef None
#undef Bool

namespace {

using F = TranscriptionFeature;

// An ordinary application window under the indicator, counting the clicks it receives.
class Beneath : public QWidget {
 public:
  Beneath() : QWidget(nullptr, Qt::FramelessWindowHint) { setObjectName("beneath"); }
  int presses = 0;

 protected:
  void mousePressEvent(QMouseEvent*) override { ++presses; }
};

struct Display {
  Display() : x(XOpenDisplay(nullptr)) {}
  ~Display() {
    if (x) XCloseDisplay(x);
  }
  ::Window focus() const {
    ::Window window = 0;
    int revert = 0;
    XGetInputFocus(x, &window, &revert);
    return window;
  }
  void click(QPoint point) const {
    XTestFakeMotionEvent(x, -1, point.x(), point.y(), CurrentTime);
    XTestFakeButtonEvent(x, 1, True, CurrentTime);
    XTestFakeButtonEvent(x, 1, False, CurrentTime);
    XFlush(x);
  }
  ::Display* x;
};

class InvisibleWindowTest : public ::testing::Test {
 protected:
  TemporaryHome home;
  SharedRegistry::Scope registry;
};

TEST_F(InvisibleWindowTest, ClicksOutsideTheBannerReachTheWindowBeneathAndFocusStays) {
  MURLA_REQUIRE_DISPLAY();
  Display display;
  ASSERT_TRUE(display.x);
  int event = 0, error = 0, major = 0, minor = 0;
  ASSERT_TRUE(XTestQueryExtension(display.x, &event, &error, &major, &minor));

  IndicatorTestStore store;
  Beneath beneath;
  beneath.setGeometry(QGuiApplication::primaryScreen()->geometry());
  beneath.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&beneath));
  beneath.activateWindow();
  ASSERT_TRUE(QTest::qWaitFor([&] { return QGuiApplication::focusWindow() == beneath.windowHandle(); }, 20000));
  const ::Window focused = display.focus();

  InvisibleWindow window(store.store.view());
  F::State review;
  review.previewText = "Meet me at nine.";
  review.pendingReview = F::PendingReview{.text = review.previewText, .audioURL = "/tmp/murla-review.wav"};
  store.setState(review);
  window.view()->finishAnimations();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  const QRect card = window.view()->visibleRegion().boundingRect();
  ASSERT_FALSE(card.isEmpty());

  // Everywhere outside the banner the click belongs to the window beneath.
  const QPoint outside(card.center().x(), card.top() - 200);
  display.click(outside);
  ASSERT_TRUE(QTest::qWaitFor([&] { return beneath.presses == 1; }, 20000));

  // A click on the banner's card stays there: the next click outside arrives alone.
  display.click(QPoint(card.left() + 6, card.top() + card.height() / 3));
  display.click(QPoint(card.left() - 50, card.center().y()));
  ASSERT_TRUE(QTest::qWaitFor([&] { return beneath.presses >= 2; }, 20000));
  QTest::qWait(0);
  EXPECT_EQ(beneath.presses, 2);

  // The banner's buttons work, and neither showing the indicator nor clicking it moves the focus.
  auto* paste = window.findChild<StyledButton*>("pasteButton");
  display.click(paste->mapToGlobal(paste->rect().center()));
  ASSERT_TRUE(QTest::qWaitFor([&] { return store.count<F::reviewPaste>() == 1; }, 20000));
  EXPECT_EQ(display.focus(), focused);
  EXPECT_EQ(QGuiApplication::focusWindow(), beneath.windowHandle());
  EXPECT_FALSE(window.isActiveWindow());
}

}  // namespace
