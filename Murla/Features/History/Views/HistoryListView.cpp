/*
 * Sets up the list and turns mouse events into presses of the buttons that the delegate paints,
 * since a card has no button widgets. A point is resolved to a transcript identifier and a button;
 * the press stores this pair, moves compare against it, and the release calls the handler if it
 * still matches. The delegate is told which button to draw as held, followed by a repaint of the
 * viewport.
 */
#include "Murla/Features/History/Views/HistoryListView.h"

#include <QMouseEvent>
#include <QScrollBar>

#include "Murla/Features/History/Views/TranscriptListModel.h"

namespace {
// Rows are measured in batches of this many between two paints.
constexpr int kLayoutBatch = 40;
}

HistoryListView::HistoryListView(TranscriptListModel* model, TranscriptView* rows, ButtonHandler onButton,
                                 QWidget* parent)
    : QListView(parent), model_(model), rows_(rows), onButton_(std::move(onButton)) {
  setModel(model_);
  setItemDelegate(rows_);
  setUniformItemSizes(false);
  setLayoutMode(QListView::Batched);
  setBatchSize(kLayoutBatch);
  setResizeMode(QListView::Adjust);
  setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // A bar that came and went would change the viewport's width, and with it the width the rows are
  // measured for.
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  verticalScrollBar()->setSingleStep(24);
  setSelectionMode(QAbstractItemView::NoSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setFocusPolicy(Qt::NoFocus);
  setFrameShape(QFrame::NoFrame);
  viewport()->setBackgroundRole(QPalette::Window);
  setBackgroundRole(QPalette::Window);
  // A changed text changes the row's height.
  connect(model_, &QAbstractItemModel::dataChanged, this, [this](const QModelIndex& from, const QModelIndex& to) {
    for (int row = from.row(); row <= to.row(); ++row) rows_->forgetHeight(model_->transcript(row).id);
  });
}

void HistoryListView::resizeEvent(QResizeEvent* event) {
  // Set before the base class handles the resize, so rows laid out from there on are measured for
  // the new width.
  rows_->setRowWidth(viewport()->width());
  QListView::resizeEvent(event);
}

QRect HistoryListView::rowRect(int row) const { return visualRect(model_->index(row)); }

QPoint HistoryListView::buttonCentre(int row, TranscriptView::Button button) const {
  return rows_->buttonRect(rowRect(row), model_->transcript(row), button, font()).center().toPoint();
}

HistoryListView::Target HistoryListView::buttonUnder(QPoint point) const {
  const QModelIndex index = indexAt(point);
  if (!index.isValid()) return std::nullopt;
  const Transcript& transcript = model_->transcript(index.row());
  auto button = rows_->buttonAt(visualRect(index), transcript, point, font());
  if (!button) return std::nullopt;
  // The identifier, not the row number, so that the pair still means the same card after rows have
  // shifted.
  return std::pair{transcript.id, *button};
}

void HistoryListView::press(Target target) {
  pressed_ = std::move(target);
  rows_->setPressed(pressed_);
  viewport()->update();
}

void HistoryListView::mousePressEvent(QMouseEvent* event) {
  firstClick_ = event->button() == Qt::LeftButton ? buttonUnder(event->position().toPoint()) : std::nullopt;
  press(firstClick_);
  event->accept();
}

void HistoryListView::mouseMoveEvent(QMouseEvent* event) {
  // A held button looks held only while the mouse is over it.
  if (!pressed_) return;
  // Only the look changes: pressed_ is kept, so moving back over the button shows it held again.
  rows_->setPressed(buttonUnder(event->position().toPoint()) == pressed_ ? pressed_ : std::nullopt);
  viewport()->update();
}

void HistoryListView::mouseReleaseEvent(QMouseEvent* event) {
  // Cleared before any return below, so no release leaves a button held.
  const auto pressed = std::exchange(pressed_, std::nullopt);
  rows_->setPressed(std::nullopt);
  viewport()->update();
  event->accept();
  if (!pressed || event->button() != Qt::LeftButton) return;
  if (buttonUnder(event->position().toPoint()) != pressed) return;
  // Looked up again by identifier; a negative row means the transcript has gone.
  const int row = model_->row(pressed->first);
  if (row < 0) return;
  const Transcript transcript = model_->transcript(row);  // the handler may remove the row
  onButton_(pressed->second, transcript);
}

void HistoryListView::mouseDoubleClickEvent(QMouseEvent* event) {
  const Target under = event->button() == Qt::LeftButton ? buttonUnder(event->position().toPoint()) : std::nullopt;
  // If the first click removed card A and B moved up, the pair now names B, differs from
  // firstClick_ and presses nothing.
  press(under == firstClick_ ? under : std::nullopt);
  event->accept();
}
