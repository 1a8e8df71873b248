#include "Murla/Features/SharedViews/ShapeShadowEffect.h"

#include <gtest/gtest.h>

#include <QGraphicsDropShadowEffect>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QWidget>
#include <algorithm>
#include <cstdlib>

#include "TestSupport/ImageDifference.h"

namespace {

// A widget that paints the rounded shape of a look, and text over it.
class Shape : public QWidget {
 public:
  Shape(const ShapeShadow::Look& look, QWidget* parent) : QWidget(parent), look_(look) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal w = look_.outlineWidth;
    painter.setPen(QPen(look_.outline, w));
    painter.setBrush(look_.fill);
    painter.drawRoundedRect(QRectF(rect()).adjusted(w / 2, w / 2, -w / 2, -w / 2), look_.cornerRadius,
                            look_.cornerRadius);
    painter.setPen(Qt::white);
    painter.drawText(rect(), Qt::AlignCenter, "Continue");
  }

 private:
  ShapeShadow::Look look_;
};

// The shape on a white parent, its shadow cast by `effect`.
QImage cast(const ShapeShadow::Look& look, QSize size, QGraphicsEffect* effect) {
  QWidget parent;
  parent.resize(size + QSize(60, 60));
  parent.setAutoFillBackground(true);
  parent.setPalette(QPalette(Qt::white));
  auto* shape = new Shape(look, &parent);
  shape->setGeometry(QRect(QPoint(30, 30), size));
  shape->setGraphicsEffect(effect);
  return parent.grab().toImage().convertToFormat(QImage::Format_ARGB32);
}

// What the drop shadow effect casts from the widget, this effect casts from an image of the shape: a
// capsule button (opaque, its label within it) and the download banner's translucent outlined card.
TEST(ShapeShadowEffectTest, CastsWhatTheDropShadowEffectCasts) {
  struct Case {
    const char* name;
    ShapeShadow::Look look;
    QSize size;
  };
  const Case cases[] = {
      {"capsule",
       {.cornerRadius = 15.5, .fill = QColor(110, 60, 230), .outline = Qt::transparent, .outlineWidth = 1,
        .color = QColor(110, 60, 230, 102), .blurRadius = 24, .offset = QPointF(0, 4)},
       {120, 32}},
      {"translucent card",
       {.cornerRadius = 10, .fill = QColor(236, 236, 236, 217), .outline = QColor(40, 100, 220, 64),
        .outlineWidth = 1, .color = QColor(0, 0, 0, 30), .blurRadius = 8, .offset = QPointF(0, 4)},
       {300, 70}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto* drop = new QGraphicsDropShadowEffect;
    drop->setColor(c.look.color);
    drop->setBlurRadius(c.look.blurRadius);
    drop->setOffset(c.look.offset);
    const QImage expected = cast(c.look, c.size, drop);
    auto* ours = new ShapeShadowEffect;
    ours->setLook(c.look);
    const QImage actual = cast(c.look, c.size, ours);
    ASSERT_EQ(actual.size(), expected.size());
    EXPECT_LE(largestChannelDifference(actual, expected), 3);
    // And the shadow is there at all: below the shape, where the offset casts it.
    const QPoint below(30 + c.size.width() / 2, 30 + c.size.height() + 2);
    EXPECT_LT(qGray(actual.pixel(below)), 255);
  }
}

}  // namespace
