#pragma once
// Pieces of the views drawn dark whatever the appearance (the Typing Access coaching panel, the
// onboarding): white text at an opacity, and shapes filled with the brand gradient. GUI thread only.
#include <QFont>
#include <QLabel>
#include <QPixmap>
#include <QSize>
#include <functional>

#include "Murla/Features/SharedViews/TextStyle.h"

class QPainter;
class QRectF;

// A plain-text label in a text style and weight, white at the given opacity.
QLabel* whiteText(const QString& text, TextStyle style, qreal opacity, QWidget* parent = nullptr,
                  QFont::Weight weight = QFont::Normal);

// A badge's disc: rect's ellipse filled with darkSurfaceRaised, antialiased.
void paintRaisedDisc(QPainter& painter, const QRectF& rect);

// A picture of size: whatever drawMask paints (in any opaque colour) filled with the brand gradient, at
// the screen's pixel ratio.
QPixmap brandFilled(const QSize& size, const std::function<void(QPainter&, const QRectF&)>& drawMask);
