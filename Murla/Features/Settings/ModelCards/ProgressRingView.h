#pragma once
// A small circular progress indicator: a faint full track and, over it, an arc from the top clockwise
// for the fraction done, both in one tint (the brand blue unless set). The fraction is clamped to 0 … 1;
// NaN shows as 0. Indeterminate, for work of unknown progress, a quarter arc turns round the track
// instead (one turn a second, only while shown). Sized 16 × 16 unless the layout gives it more; the ring
// is centred in it. GUI thread only.
#include <QColor>
#include <QTimer>
#include <QWidget>

class ProgressRingView : public QWidget {
 public:
  explicit ProgressRingView(QWidget* parent = nullptr);

  void setProgress(double fraction);
  double progress() const { return progress_; }
  void setTint(const QColor& tint);
  void setIndeterminate(bool indeterminate);
  bool isIndeterminate() const { return indeterminate_; }

  QSize sizeHint() const override { return QSize(16, 16); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void updateTurning();

  double progress_ = 0;
  QColor tint_;
  bool indeterminate_ = false;
  int turnDegrees_ = 0;
  QTimer turn_;
};
