/*
 * Gives a transcript's text for the display role, and an empty QVariant for other roles or rows
 * out of range.
 */
#include "Murla/Features/History/Views/TranscriptListModel.h"

TranscriptListModel::TranscriptListModel(QObject* parent) : IdentifiedListModel<Transcript>(parent) {}

QVariant TranscriptListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount() || role != Qt::DisplayRole) return {};
  return QString::fromStdString(transcript(index.row()).text);
}
