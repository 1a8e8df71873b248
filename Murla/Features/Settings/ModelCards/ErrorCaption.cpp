/*
 * Sets format, wrapping and font once, and leaves the text colour to followPalette, with
 * errorTextColor as its source.
 */
#include "Murla/Features/Settings/ModelCards/ErrorCaption.h"

#include <QPalette>

#include "Murla/Features/SharedViews/ControlStyle.h"
#include "Murla/Features/SharedViews/TextStyle.h"

void styleAsErrorCaption(QLabel* label) {
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  label->setFont(textFont(TextStyle::caption, label->font()));
  followPalette(label, QPalette::WindowText, errorTextColor);
}
