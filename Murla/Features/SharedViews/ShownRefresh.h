#pragma once
// Runs a view's refresh after something it shows changed, but only where it can be seen: at once while
// the view is shown (or would be, once its window is shown), and while it is hidden inside its window (a
// settings page not selected, a section switched off) the requests fold into one refresh the next time it
// is shown. A page kept for later thus costs nothing when the state changes.
//
// A child object of the view, watching the view's show events. GUI thread only.
#include <QObject>
#include <functional>

class QWidget;

class ShownRefresh : public QObject {
 public:
  ShownRefresh(QWidget* view, std::function<void()> refresh);

  // Refreshes now, or on the next show while the view is hidden.
  void request();
  // Whether a refresh waits for the next show.
  bool isPending() const { return pending_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget* view_;
  std::function<void()> refresh_;
  bool pending_ = false;
};
