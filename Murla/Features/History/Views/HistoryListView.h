#pragma once
// The scrolling list of transcript cards: a QListView over TranscriptListModel whose rows TranscriptView
// paints. Rows are laid out in batches, so the first cards are painted before a long history has been
// measured to its end.
//
// A card's button acts when the mouse is released over the same button of the same transcript it was
// pressed on (rows may shift in between, when a new transcript is filed above). GUI thread only.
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
  std::optional<std::pair<Uuid, TranscriptView::Button>> buttonUnder(QPoint point) const;

  TranscriptListModel* model_;
  TranscriptView* rows_;
  ButtonHandler onButton_;
  std::optional<std::pair<Uuid, TranscriptView::Button>> pressed_;
};
