/*
 * Checks the drawings by their pixels: one test paints each glyph on a clear image and counts the
 * ink inside and outside its square, the other asks for a tinted icon and looks for a pixel of
 * exactly that tint.
 */
#include "Murla/Features/SharedViews/Glyphs.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

namespace {

// Must name the last enumerator: the loop runs from 0 to its value, so a glyph added after it
// would go untested.
constexpr Glyph kLast = Glyph::numberSquare;

// Every drawing leaves ink inside its square, in the colour asked for, and none outside it.
TEST(GlyphsTest, EveryDrawingInksOnlyItsSquareInTheGivenColour) {
  for (int i = 0; i <= static_cast<int>(kLast); ++i) {
    SCOPED_TRACE(i);
    QImage image(60, 40, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
      QPainter painter(&image);
      paintGlyph(painter, static_cast<Glyph>(i), QRectF(20, 10, 20, 20), QColor(15, 118, 239));
    }
    int inside = 0, outside = 0;
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) {
        const QColor pixel = image.pixelColor(x, y);
        if (pixel.alpha() < 128) continue;
        // The square covers pixels 20 to 39 across and 10 to 29 down; one pixel of slack is
        // allowed on each side.
        const bool within = x >= 19 && x <= 40 && y >= 9 && y <= 30;
        (within ? inside : outside) += 1;
        if (pixel.alpha() == 255) {
          EXPECT_EQ(pixel.rgb(), QColor(15, 118, 239).rgb());
        }
      }
    }
    EXPECT_GT(inside, 8);
    EXPECT_EQ(outside, 0);
  }
}

TEST(GlyphsTest, ATintedIconIsAlwaysOurDrawingAtTheAskedSize) {
  const QIcon icon = glyphIcon(Glyph::trash, QColor(Qt::red));
  const QPixmap pixmap = icon.pixmap(QSize(16, 16));
  ASSERT_EQ(pixmap.size(), QSize(16, 16));
  const QImage image = pixmap.toImage();
  bool red = false;
  for (int y = 0; y < 16 && !red; ++y)
    for (int x = 0; x < 16 && !red; ++x) red = image.pixelColor(x, y) == QColor(Qt::red);
  EXPECT_TRUE(red);
}

}  // namespace
