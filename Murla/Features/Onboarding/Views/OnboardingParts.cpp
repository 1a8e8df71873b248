#include "Murla/Features/Onboarding/Views/OnboardingParts.h"

#include <QEvent>
#include <QMetaObject>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <numbers>

#include "Murla/Features/Onboarding/Views/OnboardingView.h"
#include "Murla/Features/SharedViews/AlwaysDark.h"
#include "Murla/Features/SharedViews/MurlaIndicatorView.h"
#include "Murla/Features/SharedViews/MurlaStyle.h"

OnboardingFollower::OnboardingFollower(QObject* context, const OnboardingStore& store, std::function<void()> render) {
  subscriptions_.push_back(store.observe([render](const OnboardingFeature::State&) { render(); }));
  auto settings = store.state().kivSettings;
  subscriptions_.push_back(settings.observe([context, render](const MurlaSettings&) {
    QMetaObject::invokeMethod(context, render, Qt::QueuedConnection);
  }));
}

QWidget* textPair(const QString& title, const QString& detail, QWidget* parent) {
  auto* pair = new QWidget(parent);
  auto* layout = new QVBoxLayout(pair);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(2);
  layout->addWidget(whiteText(title, TextStyle::subheadline, 1, pair, QFont::DemiBold));
  auto* details = whiteText(detail, TextStyle::caption, 0.55, pair);
  details->setWordWrap(true);
  layout->addWidget(details);
  return pair;
}

CapsuleButton::CapsuleButton(const QString& title, Look look, QWidget* parent)
    : QAbstractButton(parent), look_(std::move(look)) {
  setText(title);
  setCursor(Qt::PointingHandCursor);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QFont CapsuleButton::labelFont() const {
  QFont font = textFont(look_.style, this->font());
  font.setWeight(look_.weight);
  return font;
}

QSize CapsuleButton::sizeHint() const {
  const QFontMetrics metrics(labelFont());
  return {metrics.horizontalAdvance(text()) + 2 * look_.paddingX, metrics.height() + 2 * look_.paddingY};
}

void CapsuleButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF capsule = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  const qreal radius = capsule.height() / 2;
  QPainterPath path;
  path.addRoundedRect(capsule, radius, radius);
  if (look_.brandFill) painter.fillPath(path, LinearGradient::brand(capsule, layoutDirection()));
  else if (look_.fill.isValid()) painter.fillPath(path, look_.fill);
  if (look_.outline.isValid()) painter.strokePath(path, QPen(look_.outline, 1));
  QColor label = look_.label;
  if (isDown()) label.setAlphaF(label.alphaF() * 0.7f);
  if (hasFocus()) painter.strokePath(path, QPen(Color::withOpacity(Qt::white, 0.5), 1));
  painter.setPen(label);
  painter.setFont(labelFont());
  painter.drawText(rect(), Qt::AlignCenter, text());
}

BrandGlyph::BrandGlyph(Glyph glyph, int side, int width, QWidget* parent)
    : QWidget(parent), glyph_(glyph), side_(side) {
  setFixedSize(width, side);
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void BrandGlyph::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QPixmap glyph = brandFilled(QSize(side_, side_), [this](QPainter& p, const QRectF& r) {
    paintGlyph(p, glyph_, r, Qt::white);
  });
  painter.drawPixmap((width() - side_) / 2, 0, glyph);
}

OrbSlot::OrbSlot(int height, int bottomPadding, double magnification, bool refines, QWidget* parent)
    : QWidget(parent),
      orb_(new MurlaIndicatorView(MurlaIndicatorView::Status::idle, Meter{}, 1, baseSize, activeSize, parent)),
      bottomPadding_(bottomPadding) {
  setFixedHeight(height + bottomPadding);
  setAttribute(Qt::WA_TransparentForMouseEvents);
  orb_->setObjectName("onboardingOrb");
  orb_->setMagnification(magnification);
  orb_->setFrameRate(framesPerSecond);
  // Room for the glow at the orb's fullest breath (and its 2 px drop), magnified.
  double radius = 0;
  for (auto status : {MurlaIndicatorView::Status::idle, MurlaIndicatorView::Status::refining}) {
    if (status == MurlaIndicatorView::Status::refining && !refines) continue;
    const auto look = MurlaIndicatorView::look(status, Meter{}, baseSize, activeSize, std::numbers::pi / 3.2);
    radius = std::max({radius, look.size * 1.15 / 2 + look.glowBlur, look.size * look.pulse / 2 + 8});
  }
  const int side = static_cast<int>(std::ceil(2 * radius * magnification)) + 2;
  orb_->resize(side, side);
  orb_->lower();
}

namespace {

// Whether the layout or one of its nested layouts places the widget.
bool lays(const QLayout* layout, const QWidget* widget) {
  for (int i = 0; i < layout->count(); ++i) {
    QLayoutItem* item = layout->itemAt(i);
    if (item->widget() == widget || (item->layout() && lays(item->layout(), widget))) return true;
  }
  return false;
}

}  // namespace

OrbSlot::~OrbSlot() { delete orb_.data(); }

bool OrbSlot::event(QEvent* event) {
  if (!orb_) return QWidget::event(event);
  switch (event->type()) {
    case QEvent::Move:
    case QEvent::Resize:
      place();
      break;
    case QEvent::Show:
      place();
      orb_->show();
      break;
    case QEvent::Hide:
      orb_->hide();
      break;
    default:
      break;
  }
  return QWidget::event(event);
}

void OrbSlot::place() {
  QWidget* canvas = parentWidget();
  for (QWidget* ancestor = canvas; ancestor; ancestor = ancestor->parentWidget())
    if (dynamic_cast<OnboardingView*>(ancestor)) canvas = ancestor;
  if (orb_->parentWidget() != canvas) orb_->setParent(canvas);
  QRect frame = orb_->geometry();
  frame.moveCenter(QRect(mapTo(canvas, QPoint(0, 0)), size()).adjusted(0, 0, 0, -bottomPadding_).center());
  orb_->setGeometry(frame);
  // On the sheet's plain background (clear of its rounded corners) the orb stands on that colour, and its
  // frames repaint nothing under it.
  const int corner = OnboardingView::cornerRadius;
  const bool onSheet = dynamic_cast<OnboardingView*>(canvas) &&
                       canvas->rect().adjusted(corner, corner, -corner, -corner).contains(frame);
  orb_->setBackdrop(onSheet ? Color::darkBackground() : QColor());
  // On the sheet's plain colour with none of the sheet's content in its square, the orb goes over that
  // content: with nothing drawn over it, a frame draws the orb alone (straight onto the window), and none of
  // what lies under it (the sheet, the cover, the window's content).
  if (onSheet && !meetsContent(canvas, frame)) orb_->raise();
  else orb_->lower();
}

// Whether a widget that the layouts from the slot's up to the canvas place (a neighbour of the slot or of
// one of its parents) meets the frame (in the canvas). Overlays that no layout places keep their own order.
bool OrbSlot::meetsContent(QWidget* canvas, const QRect& frame) const {
  for (const QWidget* level = this; level && level != canvas; level = level->parentWidget()) {
    QWidget* parent = level->parentWidget();
    if (!parent || !parent->layout()) continue;
    for (QObject* child : parent->children()) {
      auto* widget = qobject_cast<QWidget*>(child);
      if (!widget || widget == level || widget->isHidden() || widget->isWindow() || !lays(parent->layout(), widget))
        continue;
      if (QRect(widget->mapTo(canvas, QPoint(0, 0)), widget->size()).intersects(frame)) return true;
    }
  }
  return false;
}
