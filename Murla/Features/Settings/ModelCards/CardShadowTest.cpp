/*
 * Compares grabbed pixels of a card with its CardShadow to those of the same card without one, and
 * to Qt's own drop shadow effect as the reference. Board gives each case a parent of fixed size
 * and colour with one ShapeCard on it, and largestDifference reduces two grabs to their worst
 * colour channel. Boards that are compared get the same look, geometry and moves, so that what
 * differs is the shadow.
 */
#include "Murla/Features/Settings/ModelCards/CardShadow.h"

#include <gtest/gtest.h>

#include <QGraphicsDropShadowEffect>
#include <QImage>
#include <QPainter>
#include <QWidget>
#include <algorithm>
#include <memory>

#include "TestSupport/TestStack.h"

namespace {
// A card that paints its shape only, so that what is around it is its shadow.
class ShapeCard : public QWidget {
 public:
  ShapeCard(const CardShadow::Look& look, QWidget* parent) : QWidget(parent), look_(look) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal w = look_.outlineWidth;
    painter.setPen(QPen(look_.outline, w));
    painter.setBrush(look_.fill);
    // A stroke is centred on its path, so the path is drawn in by half the outline width: 0.75 px
    // for a 1.5 px outline. The whole outline then stays inside the widget.
    painter.drawRoundedRect(QRectF(rect()).adjusted(w / 2, w / 2, -w / 2, -w / 2), look_.cornerRadius,
                            look_.cornerRadius);
  }

 private:
  CardShadow::Look look_;
};

// The parent is declared before the card because members are built in that order and the card is
// made as its child; the parent also deletes it.
struct Board {
  QWidget parent;
  ShapeCard* card;
  Board(const CardShadow::Look& look, QRect geometry) : card(new ShapeCard(look, &parent)) {
    parent.resize(480, 360);
    parent.setAutoFillBackground(true);
    QPalette palette = parent.palette();
    palette.setColor(QPalette::Window, QColor(236, 236, 236));
    parent.setPalette(palette);
    card->setGeometry(geometry);
  }
  // Grabs the parent rather than the card, since the shadow lies around the card on the parent's
  // surface.
  QImage image() { return parent.grab().toImage().convertToFormat(QImage::Format_ARGB32); }
};

// Both images must have the same size, as b is read at the coordinates of a. Alpha is not
// compared.
int largestDifference(const QImage& a, const QImage& b) {
  int largest = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) {
      const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
      largest = std::max({largest, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                          std::abs(qBlue(p) - qBlue(q))});
    }
  return largest;
}

CardShadow::Look look(bool selected) {
  return {.cornerRadius = 10,
          .fill = selected ? QColor::fromRgbF(0.5f, 0.3f, 0.9f, 0.13f) : QColor(Qt::white),
          .outline = selected ? QColor::fromRgbF(0.5f, 0.3f, 0.9f, 0.65f) : QColor::fromRgbF(0, 0, 0, 0.1f),
          .outlineWidth = selected ? 1.5 : 1.0,
          .color = QColor::fromRgbF(0, 0, 0, 0.05f),
          .blurRadius = 8,
          .offset = QPointF(0, 3)};
}
}  // namespace

// Painted from a stretched sample, the shadow matches what the drop shadow effect casts for the same card,
// for cards smaller and larger than the sample, selected or not.
TEST(CardShadow, MatchesTheDropShadowEffectAtEverySize) {
  MURLA_REQUIRE_DISPLAY();
  struct Row {
    const char* name;
    QRect geometry;
    bool selected;
  };
  // With a corner radius of 10 and a blur radius of 8, a sample is at most 20 + 34 = 54 px a side:
  // the small card stays below that, the others stretch it both ways.
  const Row rows[] = {{"small", QRect(40, 40, 30, 24), false},
                      {"wide", QRect(20, 30, 420, 96), false},
                      {"tall", QRect(100, 20, 140, 300), false},
                      {"selected", QRect(20, 30, 420, 96), true}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Board effect(look(row.selected), row.geometry);
    auto* drop = new QGraphicsDropShadowEffect(effect.card);
    drop->setColor(look(row.selected).color);
    drop->setBlurRadius(8);
    drop->setOffset(0, 3);
    effect.card->setGraphicsEffect(drop);
    Board ours(look(row.selected), row.geometry);
    // On the stack although the card is its parent: declared after the board, it is destroyed
    // first and so is not deleted a second time by the card.
    CardShadow shadow(ours.card);
    shadow.setLook(look(row.selected));
    const QImage expected = effect.image();
    EXPECT_LE(largestDifference(ours.image(), expected), 1);
    Board bare(look(row.selected), row.geometry);
    EXPECT_GE(largestDifference(bare.image(), expected), 3) << "the shadow is seen at all";
  }
}

// The shadow goes with the card: moved, hidden, switched off.
TEST(CardShadow, FollowsTheCardsGeometryAndVisibility) {
  MURLA_REQUIRE_DISPLAY();
  Board ours(look(false), QRect(20, 30, 200, 80));
  auto* shadow = new CardShadow(ours.card);
  shadow->setLook(look(false));
  Board bare(look(false), QRect(20, 30, 200, 80));
  // The blur reaches 8 px to each side and the offset moves it 3 px down: x 20 - 8 = 12, y 30 + 3
  // - 8 = 25, width 200 + 16, height 80 + 16.
  EXPECT_EQ(shadow->area(), QRect(12, 25, 216, 96));
  ours.card->move(60, 100);
  bare.card->move(60, 100);
  EXPECT_EQ(shadow->area(), QRect(52, 95, 216, 96));
  const QImage moved = ours.image();
  EXPECT_GT(largestDifference(moved, bare.image()), 5);
  // The point lay under the card before the move; the shadow's area now starts at y 95, well below
  // it.
  EXPECT_EQ(moved.pixel(70, 40), bare.image().pixel(70, 40)) << "nothing is left where the card was";

  shadow->setEnabled(false);
  EXPECT_EQ(largestDifference(ours.image(), bare.image()), 0);
  shadow->setEnabled(true);
  ours.card->hide();
  bare.card->hide();
  EXPECT_TRUE(shadow->area().isEmpty());
  EXPECT_EQ(largestDifference(ours.image(), bare.image()), 0);
}
