#include "Murla/Features/Settings/ModelCards/CardShadow.h"

#include <QEvent>
#include <QHash>
#include <QPainter>
#include <QWidget>
#include <QtWidgets/qdrawutil.h>
#include <algorithm>
#include <cmath>

namespace {
// The straight run of edge between the corners of a sample: long enough that its middle column is not
// reached by the blur of the corners, so it stretches to any length.
int straightRun(const CardShadow::Look& look) { return static_cast<int>(std::ceil(4 * look.blurRadius)) + 2; }

struct SampleKey {
  CardShadow::Look look;
  QSize size;
  bool operator==(const SampleKey&) const = default;
};

size_t qHash(const SampleKey& key, size_t seed = 0) {
  return qHashMulti(seed, key.size.width(), key.size.height(), key.look.cornerRadius, key.look.fill.rgba(),
                    key.look.outline.rgba(), key.look.outlineWidth, key.look.color.rgba(), key.look.blurRadius,
                    key.look.offset.x(), key.look.offset.y());
}

// Samples of the few looks and sizes in use; a palette change may add a few more.
QHash<SampleKey, QPixmap>& samples() {
  static QHash<SampleKey, QPixmap> cache;
  return cache;
}
}  // namespace

CardShadow::CardShadow(QWidget* card) : QObject(card), card_(card) {
  card_->installEventFilter(this);
  follow(card_->parentWidget());
}

void CardShadow::setLook(const Look& look) {
  if (look == look_) return;
  look_ = look;
  updateArea();
}

void CardShadow::setEnabled(bool enabled) {
  if (enabled == enabled_) return;
  enabled_ = enabled;
  updateArea();
}

QRect CardShadow::area() const {
  if (!enabled_ || !parent_ || card_->isHidden() || look_.color.alpha() == 0) return {};
  const int margin = ShapeShadow::blurMargin(look_);
  return card_->geometry().translated(look_.offset.toPoint()).adjusted(-margin, -margin, margin, margin);
}

const QPixmap& CardShadow::sample(QSize card) const {
  // A sample as large as the card where the card is small, else with corners and a short straight run.
  const int side = static_cast<int>(std::ceil(2 * look_.cornerRadius)) + straightRun(look_);
  const QSize size(std::min(card.width(), side), std::min(card.height(), side));
  const SampleKey key{look_, size};
  auto found = samples().find(key);
  if (found == samples().end()) found = samples().insert(key, QPixmap::fromImage(ShapeShadow::render(look_, size)));
  return *found;
}

void CardShadow::paint(QWidget* parent) {
  const QRect target = area();
  if (target.isEmpty() || !target.intersects(parent->rect())) return;
  const QPixmap& pixmap = sample(card_->size());
  // The corners and the straight runs beside them stay as they are; the middle row and column stretch.
  const int x = (pixmap.width() - 1) / 2, y = (pixmap.height() - 1) / 2;
  QPainter painter(parent);
  qDrawBorderPixmap(&painter, target, QMargins(x, y, pixmap.width() - x - 1, pixmap.height() - y - 1), pixmap);
}

void CardShadow::follow(QWidget* parent) {
  if (parent_) {
    parent_->removeEventFilter(this);
    parent_->update(painted_);
  }
  parent_ = parent;
  painted_ = {};
  if (parent_) parent_->installEventFilter(this);
  updateArea();
}

void CardShadow::updateArea() {
  const QRect now = area();
  if (now == painted_) return;
  if (parent_) {
    parent_->update(painted_);
    parent_->update(now);
  }
  painted_ = now;
}

bool CardShadow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == card_) {
    switch (event->type()) {
      case QEvent::Move:
      case QEvent::Resize:
      case QEvent::Show:
      case QEvent::Hide:
      case QEvent::ShowToParent:
      case QEvent::HideToParent: updateArea(); break;
      case QEvent::ParentChange: follow(card_->parentWidget()); break;
      default: break;
    }
  } else if (watched == parent_ && event->type() == QEvent::Paint) {
    paint(parent_);
  }
  return false;
}
