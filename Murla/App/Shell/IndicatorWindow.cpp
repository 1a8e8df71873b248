/*
 * Reduces each dictation state to one of three looks and paints the matching dot. The store's
 * observer calls follow, which ignores states that keep the look and otherwise updates mask,
 * position and painting. Being hidden is only a look: the window stays shown after present and
 * paints transparency.
 */
#include "Murla/App/Shell/IndicatorWindow.h"

#include <QCursor>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QTimer>

namespace {
constexpr int diameter = 28;
constexpr int bottomInset = 72 + 12;  // above the bottom edge of the screen
}  // namespace

IndicatorWindow::IndicatorWindow(DictationStore store)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus |
                           Qt::X11BypassWindowManagerHint),
      store_(std::move(store)) {
  setAttribute(Qt::WA_ShowWithoutActivating);
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_TranslucentBackground);
  setFocusPolicy(Qt::NoFocus);
  setWindowTitle("Murla indicator");
  setFixedSize(diameter, diameter);
  observation_ = store_.observe([this](const TranscriptionFeature::State& state) { follow(state); });
  follow(store_.state());
}

void IndicatorWindow::present() {
  placeOnScreenUnderPointer();
  show();
  raise();
  if (started_) return;
  // Set before the task is queued, so a further call only shows the window again.
  started_ = true;
  // The view appearing starts the dictation, once the launch has returned.
  QTimer::singleShot(0, this, [this] { store_.send(TranscriptionFeature::task{}); });
}

void IndicatorWindow::placeOnScreenUnderPointer() {
  QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
  if (!screen) screen = QGuiApplication::primaryScreen();
  if (!screen) return;
  const QRect area = screen->geometry();
  // On a 1920x1080 screen at the origin, bottom() is 1079 and the dot lands at x 945, y 967.
  move(area.center().x() - diameter / 2, area.bottom() - bottomInset - diameter);
}

void IndicatorWindow::follow(const TranscriptionFeature::State& state) {
  Look look = Look::hidden;
  // Recording wins when several flags are set.
  if (state.isRecording) look = Look::recording;
  else if (state.isTranscribing || state.isRefining) look = Look::working;
  if (look == look_) return;
  look_ = look;
  // Without a compositor a translucent window is drawn opaque: the shape keeps the idle window invisible.
  if (look_ == Look::hidden) setMask(QRegion(0, 0, 1, 1));
  else setMask(QRegion(0, 0, diameter, diameter, QRegion::Ellipse));
  // Placed only when the look changes, so the dot does not chase the pointer meanwhile.
  if (look_ != Look::hidden) placeOnScreenUnderPointer();
  QWidget::update();
}

void IndicatorWindow::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // Source mode makes the transparent fill erase; the default blending would leave old pixels.
  painter.setCompositionMode(QPainter::CompositionMode_Source);
  painter.fillRect(rect(), Qt::transparent);
  if (look_ == Look::hidden) return;
  painter.setBrush(look_ == Look::recording ? QColor(229, 57, 53) : QColor(15, 118, 239));
  painter.setPen(Qt::NoPen);
  // Leaves a 24-pixel dot whose smoothed edge stays inside the mask.
  painter.drawEllipse(rect().adjusted(2, 2, -2, -2));
}
