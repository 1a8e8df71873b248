#include "Murla/Features/History/Views/TranscriptListModel.h"

#include <algorithm>
#include <unordered_set>

TranscriptListModel::TranscriptListModel(QObject* parent) : QAbstractListModel(parent) {}

int TranscriptListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant TranscriptListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount() || role != Qt::DisplayRole) return {};
  return QString::fromStdString(transcript(index.row()).text);
}

int TranscriptListModel::row(const Uuid& id) const {
  auto it = std::find_if(rows_.begin(), rows_.end(), [&](const Transcript& t) { return t.id == id; });
  return it == rows_.end() ? -1 : static_cast<int>(it - rows_.begin());
}

void TranscriptListModel::apply(std::vector<Transcript> entries) {
  std::unordered_set<Uuid> wanted;
  wanted.reserve(entries.size());
  for (const auto& entry : entries) wanted.insert(entry.id);

  // Removals first, each run of neighbouring rows at once, from the end so earlier rows keep their numbers.
  for (int last = static_cast<int>(rows_.size()) - 1; last >= 0;) {
    if (wanted.contains(rows_[static_cast<std::size_t>(last)].id)) {
      --last;
      continue;
    }
    int first = last;
    while (first > 0 && !wanted.contains(rows_[static_cast<std::size_t>(first - 1)].id)) --first;
    beginRemoveRows({}, first, last);
    rows_.erase(rows_.begin() + first, rows_.begin() + last + 1);
    endRemoveRows();
    last = first - 1;
  }

  // Then walk the wanted order: new entries are inserted (runs at once), entries found further down are
  // moved up, and entries whose contents changed are reported changed.
  std::unordered_set<Uuid> present;
  for (const auto& kept : rows_) present.insert(kept.id);
  for (std::size_t i = 0; i < entries.size();) {
    const int at = static_cast<int>(i);
    if (at < static_cast<int>(rows_.size()) && rows_[i].id == entries[i].id) {
      if (!(rows_[i] == entries[i])) {
        rows_[i] = std::move(entries[i]);
        Q_EMIT dataChanged(index(at), index(at));
      }
      ++i;
      continue;
    }
    if (!present.contains(entries[i].id)) {
      std::size_t end = i + 1;
      while (end < entries.size() && !present.contains(entries[end].id)) ++end;
      beginInsertRows({}, at, static_cast<int>(end) - 1);
      rows_.insert(rows_.begin() + at, std::make_move_iterator(entries.begin() + static_cast<std::ptrdiff_t>(i)),
                   std::make_move_iterator(entries.begin() + static_cast<std::ptrdiff_t>(end)));
      endInsertRows();
      i = end;
    } else {
      // Out of order (a rewritten file): move the row up to its place. Rare, so a linear search will do.
      const int from = row(entries[i].id);
      beginMoveRows({}, from, from, {}, at);
      Transcript moved = std::move(rows_[static_cast<std::size_t>(from)]);
      rows_.erase(rows_.begin() + from);
      rows_.insert(rows_.begin() + at, std::move(moved));
      endMoveRows();
      continue;  // compared again for changed contents
    }
  }
}
