/*
 * Maps each text style to a pixel size and a weight, and lays both over a caller's font.
 */
#include "Murla/Features/SharedViews/TextStyle.h"

int textPixelSize(TextStyle style) {
  switch (style) {
    case TextStyle::largeTitle: return 26;
    case TextStyle::title: return 22;
    case TextStyle::title2: return 17;
    case TextStyle::title3: return 15;
    case TextStyle::headline: return 13;
    case TextStyle::body: return 13;
    case TextStyle::callout: return 12;
    case TextStyle::subheadline: return 11;
    case TextStyle::footnote: return 10;
    case TextStyle::caption: return 10;
    case TextStyle::caption2: return 10;
  }
  // Reached only by a value outside the enumeration; it gets the body size.
  return 13;
}

QFont textFont(TextStyle style, const QFont& base) {
  QFont font = base;
  font.setPixelSize(textPixelSize(style));
  // The weight is set for every style, so a bold base still gives a normal-weight body.
  font.setWeight(style == TextStyle::headline ? QFont::DemiBold : QFont::Normal);
  return font;
}
