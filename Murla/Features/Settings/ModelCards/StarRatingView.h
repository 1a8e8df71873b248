#pragma once
// A rating as a row of small dots: `max` marks, the first `filled` of them solid in the brand blue, the
// rest outlined in grey at half opacity. Each mark is 7 px with 3 px between marks. A filled count below 0
// shows every mark empty, one above max every mark filled; a max of 0 or less shows nothing.
// The model lists show their "Accuracy" and "Speed" ratings with it (max 5). GUI thread only.
#include <QWidget>

class StarRatingView : public QWidget {
 public:
  static constexpr int markSize = 7;
  static constexpr int spacing = 3;

  StarRatingView(int filled, int max, QWidget* parent = nullptr);

  void setRating(int filled, int max);
  int filled() const { return filled_; }
  int max() const { return max_; }

  // Where mark i (0 … max − 1) is drawn.
  QRect markRect(int index) const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int filled_;
  int max_;
};
