#pragma once
// The recording orb: Murla's mark over a soft glow, breathing, spinning and pulsing with the input level.
//
// Per frame, at t seconds since 1 January 2001 UTC: the mark is activeSize while recording, transcribing
// or refining and baseSize otherwise (times scale); it breathes by 1 + 0.025 sin(1.6 t), spins at the
// status's rate, pulses (recording: with the level, capped at +0.8) and glows in the status's colour.
// A status change moves pulse, glow and visibility along a spring (0.45 s, damping 0.75); size and angle
// jump. Hidden, the orb fades out and shrinks to 70 %.
//
// The frame timer (at most 60 frames a second, or the rate set) runs only while the orb can be seen: the
// widget shown in a window that is on screen (mapped and not minimised), and the orb not hidden (or still
// fading out). A frame that was asked for but not painted by the next tick (the window went off screen)
// stops the timer; the next paint starts it again. Nothing shown costs nothing. A frame is composed in
// an image, then copied onto the widget. At rest every layer is an image kept from earlier frames, and
// the frame is composed on the GUI thread, waking no other; a frame that must paint a layer afresh is
// composed on one thread of Qt's global pool while the GUI thread waits, waking one other thread, once.
// On a backdrop, with no widget stacked above it meeting it, the frame of a tick goes straight onto the
// X11 window rather than through Qt's backing store, which waits for the X server before it paints over
// what it has just shown: such a frame wakes the GUI thread once, for the timer, and no other thread.
// GUI thread only.
#include <chrono>
#include <functional>
#include <QColor>
#include <QImage>
#include <QTimer>
#include <QWidget>

#include "Murla/Clients/Recording/RecordingClient.h"
#include "Murla/Features/SharedViews/OrbLayerCache.h"
#include "Murla/Features/SharedViews/Spring.h"

class MurlaIndicatorView : public QWidget {
 public:
  enum class Status { hidden, idle, recording, transcribing, prewarming, refining };

  // What the orb draws at one instant of one status.
  struct Look {
    double size = 0;       // mark side, before scale
    double pulse = 1;
    double spinRate = 0;   // turns per second
    QColor glow;
    double glowBlur = 0;
    double opacity = 1;    // of both layers
    double layerScale = 1;
  };
  static Look look(Status status, const Meter& meter, double baseSize, double activeSize, double t);
  // Seconds since 1 January 2001 UTC.
  static double referenceSeconds(std::chrono::system_clock::time_point time);

  MurlaIndicatorView(Status status, Meter meter, double scale, double baseSize, double activeSize,
                     QWidget* parent = nullptr);

  // At most this many frames a second while animating (60 unless set).
  void setFrameRate(int framesPerSecond);
  // Draws everything factor times larger about the widget's centre, as vectors (sharp at any factor).
  // The widget's size stays the caller's: give it room for the magnified layers.
  void setMagnification(double factor);
  // A solid colour the orb stands on (invalid: none, the default). With one the orb fills its whole
  // rectangle with it and is opaque, so that a frame repaints the orb alone and none of what lies under
  // it (the sheet, its shadow, the page beneath). Set it only where that colour is all there is under it.
  void setBackdrop(const QColor& color);
  void setStatus(Status status);
  void setMeter(const Meter& meter);
  Status status() const { return status_; }
  // For tests: a fixed clock (seconds since 2001) instead of the system clock.
  void setClock(std::function<double()> now);
  bool isAnimating() const { return timer_.isActive(); }
  // The square the two layers are drawn in (2.2 × the mark, magnified), in widget coordinates.
  QRectF layerFrame() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  Look currentLook(double t) const;
  // How a pass over the layers draws them: painting what it must, copying kept images only, or only
  // finding out whether every layer is kept.
  enum class Pass { paint, copy, probe };
  // Returns false when a probe found a layer that has no image yet.
  bool paintLayers(QPainter& painter, const Look& look, double t, Pass pass);
  bool drawLayer(QPainter& painter, QPointF centre, double side, const OrbLayerCache::Look& look,
                 const OrbLayerCache::Paint& paint, Pass pass);
  bool drawSoftDisc(QPainter& painter, QPointF centre, double diameter, double blur, const QColor& color, int layer,
                    Pass pass);
  void compose(qreal ratio, const Look& look, double t);
  void copyLayersInBands(const Look& look, double t);
  bool presentDirectly();
  bool standsAlone() const;
  void updateTimer();
  bool isOnScreen() const;

  Status status_;
  Status previous_;
  Meter meter_;
  double scale_, baseSize_, activeSize_;
  double magnification_ = 1;
  QColor backdrop_;
  double changedAt_ = -1e9;  // clock time of the last status change
  Spring spring_{0.45, 0.75};
  std::function<double()> now_;
  QTimer timer_;
  bool paintedSinceTick_ = false;  // the frame asked for at the last tick has been painted
  OrbLayerCache layers_;
  QImage frame_;  // the frame last painted, reused for the next
};
