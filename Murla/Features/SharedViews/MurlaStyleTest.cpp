#include "Murla/Features/SharedViews/MurlaStyle.h"

#include <gtest/gtest.h>

#include <QPainterPath>

namespace {

QPainterPath roundedRect(QRectF frame, qreal radius) {
  QPainterPath path;
  path.addRoundedRect(frame, radius, radius);
  return path;
}

// A window paints several shadows in one pass (a sheet's, and those of the controls under it): each is
// blurred once, however the paints of the others come between, and each keeps its own image.
TEST(MurlaStyleTest, ShadowsPaintedInTurnAreEachBlurredOnce) {
  const auto sheet = roundedRect({40, 40, 600, 460}, 12);
  const auto field = roundedRect({10, 10, 200, 28}, 6);
  const QColor black(0, 0, 0, 110);
  const SoftShadow sheetShadow = softShadow(sheet, black, 24);
  const SoftShadow fieldShadow = softShadow(field, black, 4);
  const SoftShadow fieldInset = softShadow(field, black, 2);
  EXPECT_NE(sheetShadow.image.cacheKey(), fieldShadow.image.cacheKey());
  EXPECT_NE(fieldShadow.image.cacheKey(), fieldInset.image.cacheKey());
  for (int frame = 0; frame < 3; ++frame) {
    SCOPED_TRACE(frame);
    EXPECT_EQ(softShadow(field, black, 4).image.cacheKey(), fieldShadow.image.cacheKey());
    EXPECT_EQ(softShadow(field, black, 2).image.cacheKey(), fieldInset.image.cacheKey());
    EXPECT_EQ(softShadow(sheet, black, 24).image.cacheKey(), sheetShadow.image.cacheKey());
  }
  // The image covers the shape and its blur, placed over it.
  EXPECT_TRUE(QRect(sheetShadow.origin, sheetShadow.image.size()).contains(sheet.boundingRect().toAlignedRect()));
  EXPECT_EQ(softShadow(sheet, QColor(0, 0, 0, 60), 24).origin, sheetShadow.origin);
}

}  // namespace
