#pragma once
// A small circular progress indicator: a faint full track and, over it, an arc from the top clockwise
// for the fraction done, both in one tint (the brand blue unless set). The fraction is clamped to 0 … 1;
// NaN shows as 0. Sized 16 × 16 unless the layout gives it more; the ring is centred in it.
// GUI thread only.
#include <QColor>
#include <QWidget>

class ProgressRingView : public QWidget {
 public:
  explicit ProgressRingView(QWidget* parent = nullptr);

  void setProgress(double fraction);
  double progress() const { return progress_; }
  void setTint(const QColor& tint);

  QSize sizeHint() const override { return QSize(16, 16); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  double progress_ = 0;
  QColor tint_;
};
