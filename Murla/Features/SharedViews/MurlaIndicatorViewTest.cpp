#include "Murla/Features/SharedViews/MurlaIndicatorView.h"

#include <gtest/gtest.h>

#include <QEventLoop>
#include <QImage>
#include <QScreen>
#include <QTimer>

#include "TestSupport/ImageDifference.h"
#include "TestSupport/QtTestStack.h"

#include <filesystem>
#include <fstream>
#include <string>

namespace indicator_view_test {

// Voluntary context switches summed over the threads of this process: each is a thread that waited for
// something and was woken.
double wakeUps() {
  double total = 0;
  std::error_code error;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
    std::ifstream status(task.path() / "status");
    std::string line;
    while (std::getline(status, line))
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0) total += std::stod(line.substr(line.find(':') + 1));
  }
  return total;
}

// Each frame of the orb wakes another thread once and the GUI thread once, at the welcome page's size
// (magnified 3.2 times, a few hundred pixels square) as at the transcript banner's (before, Qt's raster
// engine spread the layers' antialiased fills over its thread pool: about ten wake-ups a frame for the
// banner's, dozens for the welcome page's).
TEST(MurlaIndicatorViewTest, AFrameWakesAnotherThreadOnlyOnce) {
  struct Case {
    const char* name;
    double scale, magnification;
    int side;
    QColor backdrop;
    double mostWakeUpsPerFrame;
  };
  for (const Case& c : {Case{"welcome orb, translucent", 1, 3.2, 320, QColor(), 4},
                        Case{"welcome orb on a backdrop", 1, 3.2, 320, QColor(30, 30, 32), 4},
                        Case{"banner orb", 0.5, 1, 72, QColor(), 4}}) {
    SCOPED_TRACE(c.name);
    MurlaIndicatorView orb(MurlaIndicatorView::Status::recording, Meter{0.3, 0.5}, c.scale, 34, 42);
    orb.setMagnification(c.magnification);
    orb.setBackdrop(c.backdrop);
    orb.resize(c.side, c.side);
    double t = 1000;
    orb.setClock([&t] { return t; });
    QImage image(orb.size(), QImage::Format_ARGB32_Premultiplied);
    // The layers' images are painted in the first frames.
    for (int i = 0; i < 5; ++i, t += 1.0 / 15) orb.render(&image);
    constexpr int frames = 30;
    const double before = wakeUps();
    for (int i = 0; i < frames; ++i, t += 1.0 / 15) orb.render(&image);
    EXPECT_LE((wakeUps() - before) / frames, c.mostWakeUpsPerFrame);
  }
}

// At rest (the welcome page's orb idling or refining, the banner's transcribing) every layer is an image
// kept from the first breaths, and a frame wakes no other thread at all: it is composed where it is
// painted. It looks as the frames drawn in one piece on the pooled thread did.
TEST(MurlaIndicatorViewTest, AFrameAtRestWakesNoOtherThreadAndLooksTheSame) {
  using Status = MurlaIndicatorView::Status;
  struct Case {
    const char* name;
    Status status;
    double scale, magnification;
    int side;
    QColor backdrop;
    double pixelRatio = 1;
  };
  for (const Case& c : {Case{"welcome orb, translucent", Status::idle, 1, 3.2, 320, QColor()},
                        Case{"welcome orb on a backdrop", Status::idle, 1, 3.2, 320, QColor(30, 30, 32)},
                        Case{"welcome orb on a screen of pixel ratio 2", Status::idle, 1, 3.2, 320, QColor(30, 30, 32), 2},
                        Case{"welcome orb refining", Status::refining, 1, 3.2, 320, QColor(30, 30, 32)},
                        Case{"banner orb transcribing", Status::transcribing, 0.5, 1, 72, QColor()}}) {
    SCOPED_TRACE(c.name);
    MurlaIndicatorView orb(c.status, Meter{}, c.scale, 34, 42);
    orb.setMagnification(c.magnification);
    orb.setBackdrop(c.backdrop);
    orb.resize(c.side, c.side);
    double t = 1000;
    orb.setClock([&t] { return t; });
    const auto frame = [&orb, &c] {
      QImage image(orb.size() * c.pixelRatio, QImage::Format_ARGB32_Premultiplied);
      image.setDevicePixelRatio(c.pixelRatio);
      image.fill(Qt::transparent);
      orb.render(&image);
      return image;
    };
    frame();
    const QImage painted = frame();  // the second sight of each look paints its image and draws it
    // Two breaths (4 s each) at 15 frames a second: each size the layers take is seen twice, and kept.
    for (int i = 0; i < 120; ++i) {
      t += 1.0 / 15;
      frame();
    }
    constexpr int frames = 30;
    const double before = wakeUps();
    for (int i = 0; i < frames; ++i) {
      t += 1.0 / 15;
      frame();
    }
    EXPECT_LE(wakeUps() - before, 2) << "over " << frames << " frames";
    t = 1000;
    EXPECT_LE(largestChannelDifference(frame(), painted), 8);
  }
}

// Shown on its backdrop with nothing over it, the orb puts its frames straight onto the window: a frame
// wakes the process once, for its timer (through Qt's backing store, which waits for the X server before
// painting over what it has just shown, a frame woke the GUI thread twice and the thread reading from the
// server once). The window shows the frame as the orb paints it.
TEST(MurlaIndicatorViewTest, AShownFrameOnItsBackdropWakesTheProcessOnce) {
  MURLA_REQUIRE_X11();
  constexpr int framesPerSecond = 15;
  QWidget window;
  window.resize(212, 212);
  MurlaIndicatorView orb(MurlaIndicatorView::Status::idle, Meter{}, 1, 34, 42, &window);
  orb.setMagnification(3.2);
  orb.setBackdrop(QColor(30, 30, 32));
  orb.setFrameRate(framesPerSecond);
  orb.setGeometry(20, 20, 172, 172);  // as on the welcome page
  double t = 1000;
  orb.setClock([&t] { return t; });
  const auto wait = [](int ms) {
    QEventLoop loop;  // waits in the event loop alone (QTest::qWait wakes every 10 ms)
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
  };
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  wait(300);  // the layers' images are kept from the second frame on
  ASSERT_TRUE(orb.isAnimating());

  constexpr int frames = 30;
  const double before = wakeUps();
  wait(frames * 1000 / framesPerSecond);
  EXPECT_LE(wakeUps() - before, 1.5 * frames);

  t += 1.3;  // a frame the window has not shown yet, put at the next tick
  wait(3 * 1000 / framesPerSecond);
  QImage painted(orb.size(), QImage::Format_ARGB32_Premultiplied);
  orb.render(&painted);
  const QImage onScreen = window.screen()->grabWindow(window.winId(), 20, 20, 172, 172).toImage();
  ASSERT_EQ(onScreen.size(), painted.size());
  EXPECT_EQ(largestChannelDifference(onScreen, painted), 0);
}

}  // namespace indicator_view_test
