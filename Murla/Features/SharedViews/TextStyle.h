#pragma once
// The text styles of every view, in pixels (1 pt = 1 px). Use these instead of setting sizes by hand.
#include <QFont>

enum class TextStyle {
  largeTitle,   // 26
  title,        // 22
  title2,       // 17
  title3,       // 15
  headline,     // 13 semibold
  body,         // 13
  callout,      // 12
  subheadline,  // 11
  footnote,     // 10
  caption,      // 10
  caption2,     // 10
};

// base's family and other properties with the style's pixel size and weight.
QFont textFont(TextStyle style, const QFont& base = QFont());
int textPixelSize(TextStyle style);
