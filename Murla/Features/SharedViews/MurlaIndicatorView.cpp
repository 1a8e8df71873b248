#include "Murla/Features/SharedViews/MurlaIndicatorView.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QSemaphore>
#include <QThreadPool>
#include <QWindow>

#include "Murla/Features/SharedViews/MurlaStyle.h"
#include "Murla/Platform/WindowImage/X11WindowImage.h"

namespace {

constexpr int frameMs = 1000 / 60 + 1;  // never more than 60 frames a second
// Rows of device pixels copied at once: few enough spans that Qt's raster engine draws them where it is
// asked (it hands a fill of more than about a hundred spans to its thread pool).
constexpr int bandDeviceRows = 32;

double mix(double a, double b, double p) { return a + (b - a) * p; }

QColor mix(const QColor& a, const QColor& b, double p) {
  // A clear colour takes the other's hue so that a fade does not pass through black.
  const QColor from = a.alpha() == 0 ? Color::withOpacity(b, 0) : a;
  const QColor to = b.alpha() == 0 ? Color::withOpacity(a, 0) : b;
  return QColor::fromRgbF(float(mix(from.redF(), to.redF(), p)), float(mix(from.greenF(), to.greenF(), p)),
                          float(mix(from.blueF(), to.blueF(), p)), float(mix(from.alphaF(), to.alphaF(), p)));
}

// A disc of the given diameter blurred by radius: opaque to d/2 - radius, clear at d/2 + radius.
void softDisc(QPainter& painter, QPointF centre, double diameter, double radius, const QColor& color) {
  if (color.alpha() == 0 || diameter <= 0) return;
  const double outer = diameter / 2 + radius;
  const double inner = std::max(0.0, diameter / 2 - radius);
  QRadialGradient gradient(centre, outer);
  gradient.setColorAt(0, color);
  gradient.setColorAt(inner / outer, color);
  gradient.setColorAt(1, Color::withOpacity(color, 0));
  painter.setPen(Qt::NoPen);
  painter.setBrush(gradient);
  painter.drawEllipse(centre, outer, outer);
}

// Runs work on a thread of Qt's global pool and waits for it. Qt's raster engine splits a fill of more
// than about a hundred spans over the threads of that pool, unless it is already running on one of them:
// the orb's antialiased layers make such fills even at the transcript banner's size, and a frame handed
// work to the pool and back dozens of times. Painted on one pooled thread, a frame costs one hand-over there and one back.
// The thread is reserved, so the frame never waits behind background jobs that fill the pool.
template <class Work>
void onPooledThread(Work&& work) {
  QThreadPool* pool = QThreadPool::globalInstance();
  QSemaphore done;
  pool->reserveThread();
  pool->startOnReservedThread([&work, &done] {
    work();
    done.release();
  });
  done.acquire();
}

}  // namespace

double MurlaIndicatorView::referenceSeconds(std::chrono::system_clock::time_point time) {
  // 1 January 2001 00:00 UTC is 978,307,200 s after the Unix epoch.
  using namespace std::chrono;
  return duration<double>(time.time_since_epoch()).count() - 978307200.0;
}

MurlaIndicatorView::Look MurlaIndicatorView::look(Status status, const Meter& meter, double baseSize,
                                                  double activeSize, double t) {
  const double breath = 1 + 0.025 * std::sin(1.6 * t);
  Look l;
  l.size = (status == Status::recording || status == Status::transcribing || status == Status::refining)
               ? activeSize
               : baseSize;
  switch (status) {
    case Status::hidden:
      l.pulse = 0.7;
      l.spinRate = 0;
      l.glow = Qt::transparent;
      l.glowBlur = 5;
      l.opacity = 0;
      l.layerScale = 0.7;
      break;
    case Status::idle:
    case Status::prewarming:
      l.pulse = breath;
      l.spinRate = 0.04;
      l.glow = Color::withOpacity(Color::brandPurple(), 0.3);
      l.glowBlur = 7;
      break;
    case Status::recording:
      l.pulse = breath + std::min(1.6 * meter.averagePower + 0.6 * meter.peakPower, 0.8);
      l.spinRate = 0.18;
      l.glow = Color::withOpacity(Color::brandPurple(), 0.55);
      l.glowBlur = std::max(8 * meter.peakPower + 9, 5.0);
      break;
    case Status::transcribing:
      l.pulse = breath + 0.04;
      l.spinRate = 0.1;
      l.glow = Color::withOpacity(Color::brandBlue(), 0.5);
      l.glowBlur = 10;
      break;
    case Status::refining:
      l.pulse = breath + 0.04;
      l.spinRate = 0.08;
      l.glow = Color::withOpacity(Color::brandIndigo(), 0.45);
      l.glowBlur = 10;
      break;
  }
  return l;
}

MurlaIndicatorView::MurlaIndicatorView(Status status, Meter meter, double scale, double baseSize,
                                       double activeSize, QWidget* parent)
    : QWidget(parent), status_(status), previous_(status), meter_(meter), scale_(scale), baseSize_(baseSize),
      activeSize_(activeSize),
      now_([] { return referenceSeconds(std::chrono::system_clock::now()); }) {
  setAttribute(Qt::WA_TranslucentBackground);
  setAttribute(Qt::WA_TransparentForMouseEvents);
  timer_.setInterval(frameMs);
  timer_.setTimerType(Qt::PreciseTimer);
  QObject::connect(&timer_, &QTimer::timeout, this, [this] {
    // No paint since the last tick: the window is not on screen, and the next paint restarts the timer.
    if (!std::exchange(paintedSinceTick_, false)) {
      timer_.stop();
      return;
    }
    if (presentDirectly()) paintedSinceTick_ = true;
    else update();
    updateTimer();
  });
}

void MurlaIndicatorView::setStatus(Status status) {
  if (status == status_) return;
  previous_ = status_;
  status_ = status;
  changedAt_ = now_();
  updateTimer();
  update();
}

void MurlaIndicatorView::setFrameRate(int framesPerSecond) {
  timer_.setInterval(1000 / std::clamp(framesPerSecond, 1, 60) + 1);
}

void MurlaIndicatorView::setMagnification(double factor) {
  if (factor == magnification_) return;
  magnification_ = factor;
  update();
}

void MurlaIndicatorView::setBackdrop(const QColor& color) {
  if (color == backdrop_) return;
  backdrop_ = color;
  const bool opaque = color.isValid();
  setAttribute(Qt::WA_TranslucentBackground, !opaque);
  setAttribute(Qt::WA_NoSystemBackground, !opaque);
  setAttribute(Qt::WA_OpaquePaintEvent, opaque);
  update();
}

void MurlaIndicatorView::setMeter(const Meter& meter) {
  if (meter == meter_) return;
  meter_ = meter;
  if (status_ == Status::recording) update();
}

void MurlaIndicatorView::setClock(std::function<double()> now) {
  now_ = std::move(now);
  update();
}

QRectF MurlaIndicatorView::layerFrame() const {
  const double side = look(status_, meter_, baseSize_, activeSize_, 0).size * scale_ * magnification_ * 2.2;
  const QPointF c = QRectF(rect()).center();
  return QRectF(c.x() - side / 2, c.y() - side / 2, side, side);
}

MurlaIndicatorView::Look MurlaIndicatorView::currentLook(double t) const {
  Look to = look(status_, meter_, baseSize_, activeSize_, t);
  const double p = spring_.progress(t - changedAt_);
  if (p >= 1 || previous_ == status_) return to;
  const Look from = look(previous_, meter_, baseSize_, activeSize_, t);
  Look l = to;  // size and spin jump to the new status
  l.pulse = mix(from.pulse, to.pulse, p);
  l.glow = mix(from.glow, to.glow, std::clamp(p, 0.0, 1.0));
  l.glowBlur = mix(from.glowBlur, to.glowBlur, p);
  l.opacity = std::clamp(mix(from.opacity, to.opacity, p), 0.0, 1.0);
  l.layerScale = mix(from.layerScale, to.layerScale, p);
  return l;
}

bool MurlaIndicatorView::isOnScreen() const {
  if (!isVisible() || window()->isMinimized()) return false;
  const QWindow* handle = window()->windowHandle();
  return handle && handle->isExposed();
}

void MurlaIndicatorView::updateTimer() {
  const bool fading = !spring_.settled(now_() - changedAt_);
  const bool run = isOnScreen() && (status_ != Status::hidden || fading);
  if (run && !timer_.isActive()) {
    // The first tick goes on only once the frame asked for here has been painted.
    paintedSinceTick_ = false;
    update();
    timer_.start();
  }
  if (!run && timer_.isActive()) timer_.stop();
}

void MurlaIndicatorView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Minimising and restoring reach only the window itself (installed once however often it is shown).
  window()->installEventFilter(this);
  updateTimer();
}

bool MurlaIndicatorView::eventFilter(QObject* watched, QEvent* event) {
  if (watched == window() && event->type() == QEvent::WindowStateChange) updateTimer();
  return QWidget::eventFilter(watched, event);
}

void MurlaIndicatorView::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  timer_.stop();
}

void MurlaIndicatorView::paintEvent(QPaintEvent*) {
  paintedSinceTick_ = true;
  if (!timer_.isActive()) updateTimer();  // back on screen
  const double t = now_();
  const Look l = currentLook(t);
  QPainter painter(this);
  if (l.opacity <= 0) {
    if (backdrop_.isValid()) painter.fillRect(rect(), backdrop_);
    return;
  }
  const qreal ratio = painter.device()->devicePixelRatioF();
  compose(ratio, l, t);
  // With a backdrop the frame is opaque and replaces what was there.
  if (backdrop_.isValid()) painter.setCompositionMode(QPainter::CompositionMode_Source);
  // At a pixel ratio other than 1 the copy is a scaled drawing, one span a row: it goes in bands as well.
  const int bandRows = std::max(1, static_cast<int>(bandDeviceRows / ratio));
  for (int top = 0; top < height(); top += bandRows) {
    painter.setClipRect(QRect(0, top, width(), bandRows));
    painter.drawImage(QPointF(0, 0), frame_);
  }
}

// The frame is composed in an image of the widget's device pixels, then copied onto the widget.
void MurlaIndicatorView::compose(qreal ratio, const Look& l, double t) {
  const QSize pixels(static_cast<int>(std::ceil(width() * ratio)), static_cast<int>(std::ceil(height() * ratio)));
  if (frame_.size() != pixels || frame_.devicePixelRatio() != ratio) {
    frame_ = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
    frame_.setDevicePixelRatio(ratio);
  }
  frame_.fill(backdrop_.isValid() ? backdrop_ : QColor(Qt::transparent));
  bool kept = false;
  {
    QPainter probe(&frame_);
    kept = paintLayers(probe, l, t, Pass::probe);
  }
  if (kept) {
    copyLayersInBands(l, t);
  } else {
    onPooledThread([this, &l, t] {
      QPainter layers(&frame_);
      paintLayers(layers, l, t, Pass::paint);
    });
  }
}

// On its backdrop (opaque) and with nothing drawn over it, the orb's frame goes straight onto the window:
// Qt's backing store would wait for the X server before each frame (it shares its pixels with the server),
// which wakes two threads a frame. What Qt shows of the window later is painted afresh or is a frame shown
// before, and the next frame follows within a tick.
bool MurlaIndicatorView::presentDirectly() {
  if (!backdrop_.isValid() || !isOnScreen() || !standsAlone()) return false;
  QWidget* native = nativeParentWidget();
  QWindow* handle = native ? native->windowHandle() : nullptr;
  if (!handle) return false;
  const qreal ratio = handle->devicePixelRatio();
  if (ratio != std::round(ratio)) return false;  // the widget's edges would fall between device pixels
  const QRegion visible = visibleRegion();
  if (visible.rectCount() != 1) return false;
  const double t = now_();
  const Look l = currentLook(t);
  if (l.opacity <= 0) return false;
  compose(ratio, l, t);
  const QRect shown = visible.boundingRect();
  const QRect source(shown.topLeft() * ratio, shown.size() * ratio);
  return X11WindowImage::put(*handle, source == frame_.rect() ? frame_ : frame_.copy(source),
                             mapTo(native, shown.topLeft()) * ratio);
}

// Whether nothing stacked above the orb, or above one of the widgets holding it, meets the orb.
bool MurlaIndicatorView::standsAlone() const {
  for (const QWidget* level = this; !level->isWindow(); level = level->parentWidget()) {
    const QWidget* parent = level->parentWidget();
    const QRect orb(mapTo(parent, QPoint(0, 0)), size());
    const QObjectList& siblings = parent->children();
    for (qsizetype i = siblings.indexOf(const_cast<QWidget*>(level)) + 1; i < siblings.size(); ++i) {
      const auto* sibling = qobject_cast<const QWidget*>(siblings[i]);
      if (sibling && !sibling->isWindow() && sibling->isVisible() && sibling->geometry().intersects(orb)) return false;
    }
  }
  return true;
}

// Qt's raster engine hands a fill to its thread pool once it has more than about a hundred spans. The
// kept images are copied without antialiasing (their edges are clear), which makes one span a row, in
// bands few enough rows high that no fill is handed over: the frame is composed on this thread alone.
void MurlaIndicatorView::copyLayersInBands(const Look& l, double t) {
  constexpr int bandRows = bandDeviceRows;
  const qreal ratio = frame_.devicePixelRatio();
  frame_.setDevicePixelRatio(1);  // the bands are rows of device pixels
  QPainter painter(&frame_);
  for (int top = 0; top < frame_.height(); top += bandRows) {
    painter.save();
    painter.setClipRect(QRect(0, top, frame_.width(), bandRows));
    painter.scale(ratio, ratio);
    paintLayers(painter, l, t, Pass::copy);
    painter.restore();
  }
  painter.end();
  frame_.setDevicePixelRatio(ratio);
}

bool MurlaIndicatorView::paintLayers(QPainter& painter, const Look& l, double t, Pass pass) {
  painter.setRenderHint(QPainter::Antialiasing, pass != Pass::copy);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  const QPointF centre = QRectF(rect()).center();
  painter.setOpacity(l.opacity);
  painter.translate(centre);
  painter.scale(l.layerScale * magnification_, l.layerScale * magnification_);
  painter.translate(-centre);

  const double side = l.size * scale_;
  bool kept = drawSoftDisc(painter, centre, side * 1.15, l.glowBlur, l.glow, 0, pass);

  // The fractional part keeps the sign, as the angle must for a clock before 2001.
  const double turns = t * l.spinRate;
  const double angle = (turns - std::trunc(turns)) * 360.0;
  kept = drawSoftDisc(painter, centre + QPointF(0, 2), side * l.pulse, 6, Color::withOpacity(l.glow, 0.7), 1, pass) &&
         kept;
  painter.translate(centre);
  painter.rotate(angle);
  painter.translate(-centre);
  // The mark's image has a clear margin, so that it turns with smooth edges however it is copied.
  constexpr double margin = 1;
  return drawLayer(painter, centre, side * l.pulse + 2 * margin, {.layer = 2},
                   [](QPainter& p, QPointF at, qreal square) { paintMurlaMark(p, at, square - 2 * margin); },
                   pass) &&
         kept;
}

bool MurlaIndicatorView::drawLayer(QPainter& painter, QPointF centre, double side, const OrbLayerCache::Look& look,
                                   const OrbLayerCache::Paint& paint, Pass pass) {
  if (pass == Pass::probe) return layers_.holds(painter, side, look);
  layers_.draw(painter, centre, side, look, paint);
  return true;
}

bool MurlaIndicatorView::drawSoftDisc(QPainter& painter, QPointF centre, double diameter, double blur,
                                      const QColor& color, int layer, Pass pass) {
  if (color.alpha() == 0 || diameter <= 0) return true;
  // The image holds the disc with its blur: a square of the diameter plus the blur on either side.
  return drawLayer(painter, centre, diameter + 2 * blur, {.layer = layer, .blur = blur, .argb = color.rgba()},
                   [blur, color](QPainter& p, QPointF at, qreal square) {
                     softDisc(p, at, square - 2 * blur, blur, color);
                   },
                   pass);
}
