#pragma once
// The rows of the history list: a copy of the shared history's entries, newest first, kept in step with
// it by row inserts, removes and moves matched by transcript id, never by a reset, so the list view
// keeps its scroll position and its rows' measured heights.
//
// GUI thread only: apply() runs where the view lives, after a change of the shared history has been
// carried over to that thread.
#include <QAbstractListModel>
#include <vector>
#include <vector>

#include "MurlaCore/History/Transcript.h"

class TranscriptListModel : public QAbstractListModel {
 public:
  explicit TranscriptListModel(QObject* parent = nullptr);

  // Brings the rows to entries (the whole list, newest first).
  void apply(std::vector<Transcript> entries);

  const Transcript& transcript(int row) const { return rows_[static_cast<std::size_t>(row)]; }
  // The row of id, or -1.
  int row(const Uuid& id) const;

  int rowCount(const QModelIndex& parent = {}) const override;
  // DisplayRole: the text. Everything else the delegate reads through transcript().
  QVariant data(const QModelIndex& index, int role) const override;

 private:
  std::vector<Transcript> rows_;
};
