#pragma once
// The rows of the history list: a copy of the shared history's entries, newest first, kept in step with
// it by rows matched by transcript id (IdentifiedListModel), so the list view keeps its scroll position
// and its rows' measured heights.
//
// GUI thread only: apply() runs where the view lives, after a change of the shared history has been
// carried over to that thread.
#include "Murla/Features/SharedViews/IdentifiedListModel.h"
#include "MurlaCore/History/Transcript.h"

class TranscriptListModel : public IdentifiedListModel<Transcript> {
 public:
  explicit TranscriptListModel(QObject* parent = nullptr);

  const Transcript& transcript(int row) const { return entry(row); }

  // DisplayRole: the text. Everything else the delegate reads through transcript().
  QVariant data(const QModelIndex& index, int role) const override;
};
