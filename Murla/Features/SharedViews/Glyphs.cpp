/*
 * Draws the application's symbols as vector shapes, or uses the desktop theme's icon where one
 * fits. glyphIcon makes that choice, and an icon it has to draw is a DrawnGlyphEngine, which
 * settles the colour for the icon's mode and calls paintGlyph. paintGlyph can also be called
 * directly. It fits a 24-unit box into the given rectangle and lets drawInBox draw there, so
 * coordinates and pen widths below are in box units and scale together. A new glyph needs a case
 * in drawInBox, and one in glyphThemeName only if a theme icon matches it.
 */
#include "Murla/Features/SharedViews/Glyphs.h"

#include <QApplication>
#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QPixmap>
#include <cmath>
#include <numbers>
#include <utility>

namespace {

// Drawings are made in a 24 × 24 box and scaled into the caller's square.
constexpr qreal kBox = 24;

// The width is in box units: the usual 2 comes out 4 pixels wide in a 48-pixel square.
QPen strokePen(const QColor& color, qreal width = 2) {
  QPen pen(color, width);
  pen.setCapStyle(Qt::RoundCap);
  pen.setJoinStyle(Qt::RoundJoin);
  return pen;
}

// Left open, so it is meant to be stroked; filling it would close it into a triangle.
QPainterPath checkPath(QPointF a, QPointF b, QPointF c) {
  QPainterPath path(a);
  path.lineTo(b);
  path.lineTo(c);
  return path;
}

// Ten corners, 36° apart, alternate between the outer radius 10.5 and `inner`. The first angle is
// -90°, which points up because y grows downwards, so the star starts at (12, 2.3).
QPainterPath starPath(qreal inner) {
  QPainterPath path;
  // Set below the box's middle because a star reaches less far down than up: 10.5 above the centre
  // but about 8.5 below it, so it spans 2.3 to 21.3.
  const QPointF centre(12, 12.8);
  for (int i = 0; i < 10; ++i) {
    const qreal radius = i % 2 == 0 ? 10.5 : inner;
    const qreal angle = -std::numbers::pi / 2 + i * std::numbers::pi / 5;
    const QPointF point = centre + QPointF(std::cos(angle), std::sin(angle)) * radius;
    if (i == 0) path.moveTo(point); else path.lineTo(point);
  }
  path.closeSubpath();
  return path;
}

// A four-pointed spark with concave sides, reaching r from c.
QPainterPath sparklePath(QPointF c, qreal r) {
  QPainterPath path;
  path.moveTo(c.x(), c.y() - r);
  // Using the centre as control point bends each side inwards. For c (10, 13) and r 8, the side
  // from (10, 5) to (18, 13) passes through (12, 11).
  path.quadTo(c, QPointF(c.x() + r, c.y()));
  path.quadTo(c, QPointF(c.x(), c.y() + r));
  path.quadTo(c, QPointF(c.x() - r, c.y()));
  path.quadTo(c, QPointF(c.x(), c.y() - r));
  return path;
}

// Expects a painter already scaled to the box. Each case starts with a 2-wide round pen and no
// fill, and sets what it needs beyond that. The pen and brush are left changed, which the save and
// restore in paintGlyph undo.
void drawInBox(QPainter& p, Glyph glyph, const QColor& color) {
  const QPen pen = strokePen(color);
  p.setPen(pen);
  p.setBrush(Qt::NoBrush);
  switch (glyph) {
    case Glyph::radioOff:
      p.drawEllipse(QPointF(12, 12), 9, 9);
      break;
    case Glyph::radioOn:
      p.drawEllipse(QPointF(12, 12), 9, 9);
      // Without this the pen would add its half width and the dot would grow from radius 5 to 6.
      // The other solid dots below drop the pen for the same reason.
      p.setPen(Qt::NoPen);
      p.setBrush(color);
      p.drawEllipse(QPointF(12, 12), 5, 5);
      break;
    case Glyph::checkCircle: {
      QPainterPath disc;
      disc.addEllipse(QPointF(12, 12), 10, 10);
      QPainterPathStroker stroker(strokePen(color, 2.4));
      // Turns the tick's line into an area that can be subtracted from the disc. The tick is then
      // a hole showing whatever lies behind, so no second colour is needed.
      const QPainterPath tick = stroker.createStroke(checkPath({7.5, 12.3}, {10.6, 15.3}, {16.5, 9}));
      p.setPen(Qt::NoPen);
      p.setBrush(color);
      p.drawPath(disc.subtracted(tick));
      break;
    }
    case Glyph::checkmark:
      p.setPen(strokePen(color, 2.4));
      p.drawPath(checkPath({5, 12.5}, {9.8, 17.2}, {19, 7}));
      break;
    case Glyph::download:
      p.drawLine(QPointF(12, 3.5), QPointF(12, 15));
      p.drawPolyline(QPolygonF({{7, 10.5}, {12, 15.5}, {17, 10.5}}));
      p.drawPolyline(QPolygonF({{4, 16}, {4, 20}, {20, 20}, {20, 16}}));
      break;
    case Glyph::ellipsis:
      p.setPen(Qt::NoPen);
      p.setBrush(color);
      for (qreal x : {5.0, 12.0, 19.0}) p.drawEllipse(QPointF(x, 12), 2, 2);
      break;
    case Glyph::plus:
      p.drawLine(QPointF(12, 5), QPointF(12, 19));
      p.drawLine(QPointF(5, 12), QPointF(19, 12));
      break;
    case Glyph::minus:
      p.drawLine(QPointF(5, 12), QPointF(19, 12));
      break;
    case Glyph::trash:
      p.drawLine(QPointF(4, 6.5), QPointF(20, 6.5));
      p.drawPolyline(QPolygonF({{9, 6.5}, {9, 3.5}, {15, 3.5}, {15, 6.5}}));
      // The body narrows from 12 units at the lid to 9.6 at the bottom. The handle above is an
      // open line, as the lid closes it.
      p.drawPolygon(QPolygonF({{6, 6.5}, {7.2, 20.5}, {16.8, 20.5}, {18, 6.5}}));
      p.drawLine(QPointF(10, 10), QPointF(10, 17));
      p.drawLine(QPointF(14, 10), QPointF(14, 17));
      break;
    case Glyph::chevronRight:
      p.drawPolyline(QPolygonF({{9, 5}, {16, 12}, {9, 19}}));
      break;
    case Glyph::chevronDown:
      p.drawPolyline(QPolygonF({{5, 9}, {12, 16}, {19, 9}}));
      break;
    case Glyph::clear: {
      QPainterPath disc;
      disc.addEllipse(QPointF(12, 12), 10, 10);
      QPainterPath cross;
      // The second moveTo starts a separate stroke, so the two bars cross without a line joining
      // their ends. They are cut out of the disc as in checkCircle.
      cross.moveTo(8.5, 8.5); cross.lineTo(15.5, 15.5);
      cross.moveTo(15.5, 8.5); cross.lineTo(8.5, 15.5);
      p.setPen(Qt::NoPen);
      p.setBrush(color);
      p.drawPath(disc.subtracted(QPainterPathStroker(strokePen(color, 2)).createStroke(cross)));
      break;
    }
    case Glyph::close:
      p.drawLine(QPointF(6, 6), QPointF(18, 18));
      p.drawLine(QPointF(18, 6), QPointF(6, 18));
      break;
    case Glyph::paste:
      p.drawRoundedRect(QRectF(5, 5, 14, 16), 2, 2);
      p.drawRoundedRect(QRectF(9, 3, 6, 4), 1, 1);
      p.drawLine(QPointF(9, 12), QPointF(15, 12));
      p.drawLine(QPointF(9, 16), QPointF(15, 16));
      break;
    case Glyph::copy:
      p.drawRoundedRect(QRectF(8, 8, 12, 13), 2, 2);
      // Only the visible part of the sheet behind. Nothing here is filled, so a full rectangle
      // would show through the front sheet; the line stops at 5, short of the front edge at 8.
      p.drawPolyline(QPolygonF({{5, 16}, {4, 16}, {4, 3}, {16, 3}, {16, 5}}));
      break;
    case Glyph::play:
      // The pen stays on here, so its round joins soften the corners and the triangle grows by 1
      // unit all round.
      p.setBrush(color);
      p.drawPolygon(QPolygonF({{7, 4.5}, {19, 12}, {7, 19.5}}));
      break;
    case Glyph::stop:
      p.setBrush(color);
      p.drawRoundedRect(QRectF(6, 6, 12, 12), 2, 2);
      break;
    case Glyph::warning:
      p.drawPolygon(QPolygonF({{12, 3}, {21.5, 20}, {2.5, 20}}));
      p.drawLine(QPointF(12, 9), QPointF(12, 14));
      p.setPen(Qt::NoPen);
      p.setBrush(color);
      p.drawEllipse(QPointF(12, 17), 1.2, 1.2);
      break;
    case Glyph::info:
      p.drawEllipse(QPointF(12, 12), 9.5, 9.5);
      p.drawLine(QPointF(12, 11), QPointF(12, 17));
      p.setPen(Qt::NoPen);
      p.setBrush(color);
      p.drawEllipse(QPointF(12, 7.5), 1.3, 1.3);
      break;
    case Glyph::star:
      p.setPen(strokePen(color, 1.2));
      p.setBrush(color);
      p.drawPath(starPath(4.6));
      break;
    case Glyph::starEmpty:
      p.setPen(strokePen(color, 1.4));
      // The same path as the filled star, so the two can be swapped without the shape moving.
      p.drawPath(starPath(4.6));
      break;
    case Glyph::gear: {
      for (int i = 0; i < 8; ++i) {
        const qreal angle = i * std::numbers::pi / 4;
        const QPointF dir(std::cos(angle), std::sin(angle));
        // Eight teeth, 45° apart, each a short thick line. With the round cap adding 1.5, a tooth
        // reaches 11.5 from the centre and stays inside the box.
        p.setPen(strokePen(color, 3));
        p.drawLine(QPointF(12, 12) + dir * 7.5, QPointF(12, 12) + dir * 10);
      }
      // Back to the 2-wide pen, or the rings would be as thick as the teeth.
      p.setPen(pen);
      p.drawEllipse(QPointF(12, 12), 7, 7);
      p.drawEllipse(QPointF(12, 12), 2.8, 2.8);
      break;
    }
    case Glyph::microphone:
      p.drawRoundedRect(QRectF(8.5, 2.5, 7, 12), 3.5, 3.5);
      // drawArc counts in sixteenths of a degree, anticlockwise from three o'clock. From 180° over
      // 180° is therefore the lower half, whose lowest point (12, 18) is where the stand begins.
      p.drawArc(QRectF(5, 6, 14, 12), 180 * 16, 180 * 16);
      p.drawLine(QPointF(12, 18), QPointF(12, 21.5));
      p.drawLine(QPointF(8.5, 21.5), QPointF(15.5, 21.5));
      break;
    case Glyph::keyboard:
      p.drawRoundedRect(QRectF(2.5, 6, 19, 12), 2, 2);
      p.setPen(strokePen(color, 1.6));
      // A point drawn with a round cap is a dot as wide as the pen, here 1.6.
      for (qreal x : {6.5, 10.0, 13.5, 17.0}) p.drawPoint(QPointF(x, 10));
      p.drawLine(QPointF(8, 14.5), QPointF(16, 14.5));
      break;
    case Glyph::history:
      // The negative span runs clockwise: from 200° over 330° to 230°, which leaves a 30° gap at
      // the lower left.
      p.drawArc(QRectF(3, 3, 18, 18), 200 * 16, -330 * 16);
      p.drawPolyline(QPolygonF({{2.5, 9}, {3.8, 13}, {7.5, 11.5}}));
      p.drawPolyline(QPolygonF({{12, 7.5}, {12, 12}, {15, 14}}));
      break;
    case Glyph::sparkles: {
      // A thin pen in the fill colour rounds off the sharp tips.
      p.setPen(strokePen(color, 1));
      p.setBrush(color);
      p.drawPath(sparklePath({10, 13}, 8));
      p.drawPath(sparklePath({18.5, 5.5}, 3.5));
      break;
    }
    case Glyph::textFormat:
      p.drawPolyline(QPolygonF({{3, 19}, {8.5, 5}, {14, 19}}));
      p.drawLine(QPointF(5.2, 14), QPointF(11.8, 14));
      p.drawEllipse(QPointF(18, 16), 3, 3);
      p.drawLine(QPointF(21, 12.5), QPointF(21, 19));
      break;
    case Glyph::arrowUpCircle:
      p.drawEllipse(QPointF(12, 12), 9.5, 9.5);
      p.drawLine(QPointF(12, 17), QPointF(12, 7.5));
      p.drawPolyline(QPolygonF({{8, 11}, {12, 7}, {16, 11}}));
      break;
    case Glyph::document: {
      QPainterPath page;
      page.moveTo(5, 3);
      // The missing corner is a diagonal, 4.5 units each way, from here to (19, 7.5).
      page.lineTo(14.5, 3);
      page.lineTo(19, 7.5);
      page.lineTo(19, 21);
      page.lineTo(5, 21);
      page.closeSubpath();
      p.drawPath(page);
      p.setPen(strokePen(color, 1.5));
      for (qreal y : {10.0, 13.5, 17.0}) p.drawLine(QPointF(8.5, y), QPointF(15.5, y));
      break;
    }
    case Glyph::circularArrows:
      // Two arcs of 140°, half a turn apart, leave gaps of 40° between them. The arrowheads are
      // each other's half turn as well, (x, y) becoming (24 - x, 24 - y), so a change to one needs
      // the matching change to the other.
      p.drawArc(QRectF(4, 4, 16, 16), 30 * 16, 140 * 16);
      p.drawArc(QRectF(4, 4, 16, 16), 210 * 16, 140 * 16);
      p.drawPolyline(QPolygonF({{4.5, 4.5}, {5.2, 8.2}, {8.8, 7.4}}));
      p.drawPolyline(QPolygonF({{19.5, 19.5}, {18.8, 15.8}, {15.2, 16.6}}));
      break;
    case Glyph::heart: {
      QPainterPath heart;
      heart.moveTo(12, 20.5);
      // The right half below mirrors this one about x = 12, each x becoming 24 - x, so edit the
      // curves in pairs.
      heart.cubicTo(4, 15, 2, 11, 3, 8);
      heart.cubicTo(4, 4.5, 9.5, 3.5, 12, 7.5);
      heart.cubicTo(14.5, 3.5, 20, 4.5, 21, 8);
      heart.cubicTo(22, 11, 20, 15, 12, 20.5);
      p.setPen(strokePen(color, 1));
      p.setBrush(color);
      p.drawPath(heart);
      break;
    }
    case Glyph::people:
      p.setPen(Qt::NoPen);
      p.setBrush(color);
      p.drawEllipse(QPointF(8.5, 8), 3.3, 3.3);
      p.drawEllipse(QPointF(16.5, 8.5), 2.8, 2.8);
      // A chord from 0 over 180° fills only the upper half of its circle. The rectangle may
      // therefore reach y = 25, past the box, while the shape ends at 19.
      p.drawChord(QRectF(2.5, 13, 12, 12), 0, 180 * 16);
      p.drawChord(QRectF(12, 13.5, 10, 10), 0, 180 * 16);
      break;
    case Glyph::clock:
      p.drawEllipse(QPointF(12, 12), 9.5, 9.5);
      p.drawPolyline(QPolygonF({{12, 6.5}, {12, 12}, {15.5, 14}}));
      break;
    case Glyph::textBubble: {
      QPainterPath bubble;
      bubble.addRoundedRect(QRectF(2.5, 3.5, 19, 14), 4, 4);
      // The tail starts at y = 17, half a unit inside the bubble's lower edge at 17.5. The overlap
      // lets united() merge them into one outline with no line across the joint.
      QPainterPath tail(QPointF(6.5, 17));
      tail.lineTo(5.5, 21.5);
      tail.lineTo(11, 17);
      p.drawPath(bubble.united(tail).simplified());
      p.drawLine(QPointF(7, 8.5), QPointF(17, 8.5));
      p.drawLine(QPointF(7, 12.5), QPointF(14, 12.5));
      break;
    }
    case Glyph::circleFill:
      p.setPen(Qt::NoPen);
      p.setBrush(color);
      p.drawEllipse(QPointF(12, 12), 10, 10);
      break;
    case Glyph::arrowDownCircle:
      p.drawEllipse(QPointF(12, 12), 9.5, 9.5);
      p.drawLine(QPointF(12, 7), QPointF(12, 16.5));
      p.drawPolyline(QPolygonF({{8, 13}, {12, 17}, {16, 13}}));
      break;
    case Glyph::speaker:
    case Glyph::speakerSlash:
      p.drawPolygon(QPolygonF({{3, 9}, {7, 9}, {12, 4.5}, {12, 19.5}, {7, 15}, {3, 15}}));
      // Both glyphs share the body above. The sound waves are arcs from -60° to 60°, open towards
      // the speaker, and the muted one has a cross in their place.
      if (glyph == Glyph::speaker) {
        p.drawArc(QRectF(10, 8, 6, 8), -60 * 16, 120 * 16);
        p.drawArc(QRectF(10, 4.5, 11, 15), -60 * 16, 120 * 16);
      } else {
        p.drawLine(QPointF(15, 9), QPointF(21, 15));
        p.drawLine(QPointF(21, 9), QPointF(15, 15));
      }
      break;
    case Glyph::waveform: {
      const qreal heights[] = {4, 10, 16, 8, 13, 5};
      for (int i = 0; i < 6; ++i) {
        // Bars stand 3.6 apart from x = 3 to 21, centred on y = 12: the third, 16 high, runs from
        // 4 to 20 at x = 10.2.
        const qreal x = 3 + i * 3.6, h = heights[i];
        p.drawLine(QPointF(x, 12 - h / 2), QPointF(x, 12 + h / 2));
      }
      break;
    }
    case Glyph::textSize:
      p.drawPolyline(QPolygonF({{2.5, 19}, {8, 5}, {13.5, 19}}));
      p.drawLine(QPointF(4.6, 14), QPointF(11.4, 14));
      p.setPen(strokePen(color, 1.6));
      p.drawPolyline(QPolygonF({{14.5, 19}, {18, 10}, {21.5, 19}}));
      p.drawLine(QPointF(15.8, 16), QPointF(20.2, 16));
      break;
    case Glyph::loginArrow:
      p.drawEllipse(QPointF(12, 12), 9.5, 9.5);
      p.drawLine(QPointF(7, 12), QPointF(16.5, 12));
      p.drawPolyline(QPolygonF({{12.5, 8}, {16.5, 12}, {12.5, 16}}));
      break;
    case Glyph::taskbar:
      p.drawRoundedRect(QRectF(2.5, 4, 19, 16), 2, 2);
      p.drawLine(QPointF(2.5, 16), QPointF(21.5, 16));
      p.drawLine(QPointF(7, 18), QPointF(9, 18));
      break;
    case Glyph::appearance: {
      p.drawEllipse(QPointF(12, 12), 9, 9);
      QPainterPath half;
      half.moveTo(12, 3);
      // QPainterPath counts in whole degrees, unlike drawArc. From 90° over 180° is the left half,
      // and since the path already stands at the arc's start, (12, 3), no extra line is added.
      half.arcTo(QRectF(3, 3, 18, 18), 90, 180);
      half.closeSubpath();
      p.setPen(Qt::NoPen);
      p.setBrush(color);
      p.drawPath(half);
      break;
    }
    case Glyph::sun:
      p.drawEllipse(QPointF(12, 12), 4.5, 4.5);
      for (int i = 0; i < 8; ++i) {
        const qreal angle = i * std::numbers::pi / 4;
        const QPointF dir(std::cos(angle), std::sin(angle));
        // With pen and caps counted, the disc ends 5.5 from the centre and the rays begin at 6.5,
        // which keeps a 1-unit gap.
        p.drawLine(QPointF(12, 12) + dir * 7.5, QPointF(12, 12) + dir * 10);
      }
      break;
    case Glyph::moon: {
      QPainterPath disc;
      disc.addEllipse(QPointF(11, 12.5), 8.5, 8.5);
      QPainterPath bite;
      bite.addEllipse(QPointF(16, 8), 7, 7);
      // Subtracting before stroking leaves one crescent outline; the rest of the second circle is
      // never drawn.
      p.drawPath(disc.subtracted(bite));
      break;
    }
    case Glyph::sleep: {
      auto zed = [&](qreal x, qreal y, qreal s) {
        p.drawPolyline(QPolygonF({{x, y}, {x + s, y}, {x, y + s}, {x + s, y + s}}));
      };
      zed(3, 13, 7);
      // The smaller letters get a thinner pen, as a 2-wide one would crowd strokes that lie only
      // 3.5 to 5 units apart.
      p.setPen(strokePen(color, 1.6));
      zed(12, 8, 5);
      zed(18, 3.5, 3.5);
      break;
    }
    case Glyph::bolt:
      p.drawEllipse(QPointF(12, 12), 9.5, 9.5);
      p.setPen(strokePen(color, 1.4));
      // Set after the ring is drawn, so the ring stays hollow and only the bolt is filled.
      p.setBrush(color);
      p.drawPolygon(QPolygonF({{13, 5.5}, {8, 13}, {11.5, 13}, {10.5, 18.5}, {16, 10.5}, {12.5, 10.5}}));
      break;
    case Glyph::pause:
      p.setPen(Qt::NoPen);
      p.setBrush(color);
      p.drawRoundedRect(QRectF(6.5, 5, 4, 14), 1, 1);
      p.drawRoundedRect(QRectF(13.5, 5, 4, 14), 1, 1);
      break;
    case Glyph::circleSlash:
      p.drawEllipse(QPointF(12, 12), 9, 9);
      // The ends lie on the ring: 9 units at 45° is 6.4 each way, so 12 - 6.4 = 5.6 and 12 + 6.4 =
      // 18.4.
      p.drawLine(QPointF(5.6, 5.6), QPointF(18.4, 18.4));
      break;
    case Glyph::globe:
      p.drawEllipse(QPointF(12, 12), 9.5, 9.5);
      p.drawEllipse(QPointF(12, 12), 4, 9.5);
      p.drawLine(QPointF(2.5, 12), QPointF(21.5, 12));
      break;
    case Glyph::accessibility:
      p.drawEllipse(QPointF(12, 12), 10, 10);
      p.setPen(Qt::NoPen);
      p.setBrush(color);
      p.drawEllipse(QPointF(12, 6.8), 1.8, 1.8);
      // The head was drawn without a pen, so the limbs need one again. The brush can stay, since
      // lines and polylines are not filled.
      p.setPen(strokePen(color, 1.8));
      p.drawLine(QPointF(6.5, 9.5), QPointF(17.5, 9.5));
      p.drawLine(QPointF(12, 9.5), QPointF(12, 13.5));
      p.drawPolyline(QPolygonF({{9, 18}, {12, 13.5}, {15, 18}}));
      break;
    case Glyph::grid:
      p.drawEllipse(QPointF(12, 12), 9.5, 9.5);
      p.setPen(Qt::NoPen);
      p.setBrush(color);
      for (qreal x : {9.0, 15.0})
        for (qreal y : {9.0, 15.0}) p.drawEllipse(QPointF(x, y), 1.8, 1.8);
      break;
    case Glyph::network:
      p.drawLine(QPointF(12, 6), QPointF(6, 18));
      p.drawLine(QPointF(12, 6), QPointF(18, 18));
      p.drawLine(QPointF(6, 18), QPointF(18, 18));
      // The discs come after the links and cover their ends.
      p.setPen(Qt::NoPen);
      p.setBrush(color);
      for (QPointF node : {QPointF(12, 5), QPointF(5, 18.5), QPointF(19, 18.5)}) p.drawEllipse(node, 3, 3);
      break;
    case Glyph::cpu:
      p.drawRoundedRect(QRectF(6, 6, 12, 12), 2, 2);
      p.drawRect(QRectF(9.5, 9.5, 5, 5));
      // Each t is an x for the pins at the top and bottom and a y for those at the left and right,
      // which makes twelve pins.
      for (qreal t : {9.0, 12.0, 15.0}) {
        p.drawLine(QPointF(t, 2.5), QPointF(t, 6));
        p.drawLine(QPointF(t, 18), QPointF(t, 21.5));
        p.drawLine(QPointF(2.5, t), QPointF(6, t));
        p.drawLine(QPointF(18, t), QPointF(21.5, t));
      }
      break;
    case Glyph::thermometer:
      p.drawRoundedRect(QRectF(9.5, 2.5, 5, 13), 2.5, 2.5);
      p.drawEllipse(QPointF(12, 17.5), 4, 4);
      p.setBrush(color);
      p.drawEllipse(QPointF(12, 17.5), 2, 2);
      p.drawLine(QPointF(12, 9), QPointF(12, 15));
      break;
    case Glyph::undo:
      p.drawEllipse(QPointF(12, 12), 9.5, 9.5);
      // Clockwise from the top, this is the right half of the circle. The line after it continues
      // from the arc's start, (12.5, 8), to the arrowhead on the left.
      p.drawArc(QRectF(8.5, 8, 8, 8), 90 * 16, -180 * 16);
      p.drawLine(QPointF(12.5, 8), QPointF(8, 8));
      p.drawPolyline(QPolygonF({{10, 5.8}, {7.8, 8}, {10, 10.2}}));
      break;
    case Glyph::wand: {
      p.drawLine(QPointF(3.5, 20.5), QPointF(14.5, 9.5));
      p.setPen(strokePen(color, 3.2));
      p.drawLine(QPointF(14.5, 9.5), QPointF(16.5, 7.5));
      p.setPen(strokePen(color, 0.8));
      p.setBrush(color);
      // The first element names the pair type, which lets the others be plain braces.
      for (const auto& [centre, radius] : {std::pair{QPointF(8.5, 6.5), 4.0}, {QPointF(18.5, 15), 3.2},
                                           {QPointF(19.5, 3.5), 2.0}})
        p.drawPath(sparklePath(centre, radius));
      break;
    }
    case Glyph::circleDashed: {
      QPen dashed = strokePen(color, 2);
      // Round caps would add half a pen width to both ends of a dash and shrink the gaps from 1.9
      // to 0.9 pen widths.
      dashed.setCapStyle(Qt::FlatCap);
      dashed.setDashPattern({2.2, 1.9});  // in pen widths: twelve dashes round the circle
      p.setPen(dashed);
      p.drawEllipse(QPointF(12, 12), 9, 9);
      break;
    }
    case Glyph::tap:
    case Glyph::tapFilled: {
      p.drawArc(QRectF(6.5, 2, 11, 11), 20 * 16, 140 * 16);
      QPainterPath finger;
      finger.addRoundedRect(QRectF(9.5, 8, 5, 14), 2.5, 2.5);
      // The only difference between the two: the outline is the same, and the arc above has no
      // fill in either.
      if (glyph == Glyph::tapFilled) p.setBrush(color);
      p.drawPath(finger);
      break;
    }
    case Glyph::numberSquare:
      p.drawRoundedRect(QRectF(3, 3, 18, 18), 4, 4);
      p.setPen(strokePen(color, 1.6));
      p.drawLine(QPointF(10.5, 7.5), QPointF(9.5, 16.5));
      p.drawLine(QPointF(14.5, 7.5), QPointF(13.5, 16.5));
      p.drawLine(QPointF(7.5, 10), QPointF(16.5, 10));
      p.drawLine(QPointF(7.5, 14), QPointF(16.5, 14));
      break;
  }
}

// Draws a glyph at whatever size Qt asks, so it stays sharp on every scale.
class DrawnGlyphEngine : public QIconEngine {
 public:
  // An invalid colour is allowed and means untinted; paint() then takes the colour from the
  // palette.
  DrawnGlyphEngine(Glyph glyph, QColor color) : glyph_(glyph), color_(std::move(color)) {}

  void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override {
    QColor color = color_;
    if (!color.isValid()) {
      // Untinted glyphs take the text's colour, on a selection the selected text's.
      const QPalette palette = QApplication::palette();
      color = palette.color(mode == QIcon::Disabled ? QPalette::Disabled : QPalette::Active,
                            mode == QIcon::Selected ? QPalette::HighlightedText : QPalette::WindowText);
    } else if (mode == QIcon::Disabled) {
      // A tint keeps its hue and has its own alpha reduced, from 0.5 to 0.2 for example. A
      // selected icon keeps its tint unchanged.
      color.setAlphaF(color.alphaF() * 0.4f);
    }
    paintGlyph(*painter, glyph_, rect, color);
  }

  QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    return scaledPixmap(size, mode, state, 1.0);
  }

  QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override {
    QPixmap pixmap(size * scale);
    pixmap.setDevicePixelRatio(scale);
    // A new pixmap's contents are undefined, so it has to be cleared before a glyph is drawn that
    // covers only part of it.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    // The rectangle is in logical units, as the ratio set above does the scaling: size 16 at scale
    // 2 paints a 16-unit square onto 32 pixels.
    paint(&painter, QRect(QPoint(), size), mode, state);
    return pixmap;
  }

  // QIcon needs a separate engine when it detaches a shared icon, and the caller owns the copy.
  QIconEngine* clone() const override { return new DrawnGlyphEngine(glyph_, color_); }
  QString key() const override { return QStringLiteral("MurlaGlyph"); }

 private:
  Glyph glyph_;
  QColor color_;
};

}  // namespace

// Names from the freedesktop icon naming scheme. An empty result means there is no match, and
// glyphIcon then draws the glyph itself.
QString glyphThemeName(Glyph glyph) {
  switch (glyph) {
    case Glyph::download: return QStringLiteral("document-save");
    case Glyph::plus: return QStringLiteral("list-add");
    case Glyph::minus: return QStringLiteral("list-remove");
    case Glyph::trash: return QStringLiteral("edit-delete");
    case Glyph::chevronRight: return QStringLiteral("go-next");
    case Glyph::chevronDown: return QStringLiteral("go-down");
    case Glyph::clear: return QStringLiteral("edit-clear");
    case Glyph::close: return QStringLiteral("window-close");
    case Glyph::paste: return QStringLiteral("edit-paste");
    case Glyph::copy: return QStringLiteral("edit-copy");
    case Glyph::play: return QStringLiteral("media-playback-start");
    case Glyph::stop: return QStringLiteral("media-playback-stop");
    case Glyph::warning: return QStringLiteral("dialog-warning");
    case Glyph::info: return QStringLiteral("dialog-information");
    case Glyph::gear: return QStringLiteral("preferences-system");
    case Glyph::microphone: return QStringLiteral("audio-input-microphone");
    case Glyph::keyboard: return QStringLiteral("input-keyboard");
    case Glyph::history: return QStringLiteral("document-open-recent");
    case Glyph::textFormat: return QStringLiteral("format-text-bold");
    case Glyph::arrowUpCircle: return QStringLiteral("software-update-available");
    case Glyph::document: return QStringLiteral("text-x-generic");
    case Glyph::circularArrows: return QStringLiteral("view-refresh");
    case Glyph::speaker: return QStringLiteral("audio-volume-high");
    case Glyph::speakerSlash: return QStringLiteral("audio-volume-muted");
    case Glyph::pause: return QStringLiteral("media-playback-pause");
    case Glyph::sun: return QStringLiteral("weather-clear");
    case Glyph::moon: return QStringLiteral("weather-clear-night");
    case Glyph::accessibility: return QStringLiteral("preferences-desktop-accessibility");
    case Glyph::network: return QStringLiteral("network-wired");
    case Glyph::undo: return QStringLiteral("edit-undo");
    default: return {};
  }
}

QIcon glyphIcon(Glyph glyph, const QColor& tint, bool forceDrawn) {
  // A theme icon brings its own colours, so a tint can only be honoured by drawing.
  if (!forceDrawn && !tint.isValid()) {
    const QString name = glyphThemeName(glyph);
    // Asked first because fromTheme gives an empty icon for a name the theme lacks; such a glyph
    // is drawn instead.
    if (!name.isEmpty() && QIcon::hasThemeIcon(name)) return QIcon::fromTheme(name);
  }
  // The icon takes ownership of the engine.
  return QIcon(new DrawnGlyphEngine(glyph, tint));
}

void paintGlyph(QPainter& painter, Glyph glyph, const QRectF& rect, const QColor& color) {
  const qreal side = std::min(rect.width(), rect.height());
  // Nothing to draw in an empty rectangle, and a scale of 0 could not be inverted. The painter has
  // not been touched yet, so no restore is due.
  if (side <= 0) return;
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  // Moves to the corner of the largest centred square, before scaling so that the offset stays in
  // the caller's units. For a 40 × 20 rectangle at the origin, side is 20, the offset (10, 0) and
  // the scale 20 / 24, so the box's middle (12, 12) lands on (20, 10).
  painter.translate(rect.center().x() - side / 2, rect.center().y() - side / 2);
  painter.scale(side / kBox, side / kBox);
  drawInBox(painter, glyph, color);
  painter.restore();
}
