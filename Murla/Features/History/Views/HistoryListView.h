#pragma once
// The scrolling list of transcript cards: a QListView over TranscriptListModel whose rows TranscriptView
// paints. Rows are laid out in batches, so the first cards are painted before a long history has been
// measured to its end.
//
// A card's button acts when the mouse is released over the same button of the same transcript it was
// pressed on (rows may shift in between, when a new transcript is filed above). The second click of a
// double click presses again only the button the first click pressed: a double press on copy copies
// twice, but when the first click deleted its card, the card that moved up under the pointer was never
// pressed and stays. GUI thread only.
#include <QListView>
#include <functional>
#include <optional>

#include "Murla/Features/History/Views/TranscriptView.h"

class TranscriptListModel;

class HistoryListView : public QListView {
 public:
  using ButtonHandler = std::function<void(TranscriptView::Button, const Transcript&)>;

  HistoryListView(TranscriptListModel* model, TranscriptView* rows, ButtonHandler onButton, QWidget* parent = nullptr);

  // The viewport rectangle of row, for tests (empty until it is laid out).
  QRect rowRect(int row) const;
  // The centre of a button of a row, in viewport coordinates, for tests.
  QPoint buttonCentre(int row, TranscriptView::Button button) const;

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  using Target = std::optional<std::pair<Uuid, TranscriptView::Button>>;
  Target buttonUnder(QPoint point) const;
  void press(Target target);

  TranscriptListModel* model_;
  TranscriptView* rows_;
  ButtonHandler onButton_;
  Target pressed_;
  // What the last single press began on, for the second click of a double click.
  Target firstClick_;
};
