#include "Murla/Platform/WindowImage/X11WindowImage.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include "TestSupport/ImageDifference.h"
#include "TestSupport/QtTestStack.h"

namespace {

// A picture in which every pixel differs from its neighbours.
QImage pattern(QSize size) {
  QImage image(size, QImage::Format_ARGB32_Premultiplied);
  for (int y = 0; y < size.height(); ++y) {
    auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < size.width(); ++x) row[x] = qRgb(x * 7 % 256, y * 5 % 256, (x + y) * 3 % 256);
  }
  return image;
}

// The window shows the pixels put, where they were put: a small image, and one larger than a request may
// carry (sent in bands of rows), of which the window shows a part that spans two bands.
TEST(X11WindowImageTest, TheWindowShowsThePixelsWhereTheyWerePut) {
  MURLA_REQUIRE_X11();
  struct Case {
    const char* name;
    QSize image;
    QPoint at;
  };
  for (const Case& c : {Case{"small", {60, 40}, {30, 20}}, Case{"larger than a request", {2100, 2100}, {-1000, -1600}}}) {
    SCOPED_TRACE(c.name);
    QWidget window;
    window.resize(300, 400);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QTest::qWait(50);  // Qt's first frame is on screen
    const QImage image = pattern(c.image);
    ASSERT_TRUE(X11WindowImage::put(*window.windowHandle(), image, c.at));
    const QRect shown = QRect(c.at, c.image).intersected(window.rect());
    const QImage onScreen =
        window.screen()->grabWindow(window.winId(), shown.x(), shown.y(), shown.width(), shown.height()).toImage();
    const QImage expected = image.copy(shown.translated(-c.at));
    ASSERT_EQ(onScreen.size(), expected.size());
    EXPECT_EQ(largestChannelDifference(onScreen, expected), 0);
  }
}

}  // namespace
