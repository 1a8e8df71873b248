#pragma once
// A list model over a copy of records that carry an `id` (a Uuid), kept in step with the records' source
// by row inserts, removes, moves and changes matched by id, so the view keeps its scroll position, its
// rows' measured heights and the editors open on rows that stay. A list that repeats an id (a hand-edited
// file) is followed in place while its ids stay as they were, and taken over with a reset otherwise.
//
// Base is QAbstractListModel or a class derived from it (an interface the model's view reads rows through).
// GUI thread only: apply() runs where the view lives.
//
// A change of a long list (a transcript filed above 10,000) costs one pass over each list and one lookup
// per row in a flat table of ids built for that change.
#include <QAbstractListModel>
#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <vector>

#include "MurlaCore/Shared/Uuid.h"

namespace IdentifiedList {

// The ids of one list, for lookups during one change: open addressing in one flat table, no allocation per
// id. The id's bytes are mixed, so ids that differ in one byte only (written by hand) spread too.
class IdSet {
 public:
  explicit IdSet(std::size_t count)
      : slots_(std::bit_ceil(std::max<std::size_t>(16, count * 2))), used_(slots_.size(), 0), mask_(slots_.size() - 1) {}

  // False when id was there already.
  bool insert(const Uuid& id) {
    std::size_t at = slotOf(id);
    for (; used_[at]; at = (at + 1) & mask_)
      if (slots_[at] == id) return false;
    used_[at] = 1;
    slots_[at] = id;
    return true;
  }

  bool contains(const Uuid& id) const {
    for (std::size_t at = slotOf(id); used_[at]; at = (at + 1) & mask_)
      if (slots_[at] == id) return true;
    return false;
  }

 private:
  std::size_t slotOf(const Uuid& id) const {
    std::uint64_t low = 0, high = 0;
    std::memcpy(&low, id.bytes().data(), sizeof low);
    std::memcpy(&high, id.bytes().data() + sizeof low, sizeof high);
    std::uint64_t h = (low ^ std::rotl(high, 31)) * 0x9E3779B97F4A7C15ull;
    h ^= h >> 29;
    return static_cast<std::size_t>(h) & mask_;
  }

  std::vector<Uuid> slots_;
  std::vector<std::uint8_t> used_;
  std::size_t mask_;
};

// Every id of rows in a set; false when an id repeats.
template <class Row>
bool collectIds(const std::vector<Row>& rows, IdSet& into) {
  bool unique = true;
  for (const auto& row : rows) unique = into.insert(row.id) && unique;
  return unique;
}

}  // namespace IdentifiedList

template <class Row, class Base = QAbstractListModel>
class IdentifiedListModel : public Base {
 public:
  explicit IdentifiedListModel(QObject* parent = nullptr) : Base(parent) {}

  // Brings the rows to entries (the whole list, in order).
  void apply(std::vector<Row> entries) {
    if (sameIds(entries)) {
      changeInPlace(std::move(entries));
      return;
    }
    IdentifiedList::IdSet wanted(entries.size());
    IdentifiedList::IdSet present(rows_.size());
    const bool entriesUnique = IdentifiedList::collectIds(entries, wanted);
    if (!entriesUnique || !IdentifiedList::collectIds(rows_, present)) {
      if (entries == rows_) return;
      this->beginResetModel();
      rows_ = std::move(entries);
      this->endResetModel();
      return;
    }
    removeRowsMissingFrom(wanted);
    // present still holds the removed rows' ids, which entries do not have: asked only for entries' ids,
    // it answers as for the rows kept.
    insertMoveAndChange(std::move(entries), present);
  }

  const std::vector<Row>& entries() const { return rows_; }
  const Row& entry(int row) const { return rows_[static_cast<std::size_t>(row)]; }
  // The first row of id, or -1.
  int row(const Uuid& id) const {
    auto it = std::find_if(rows_.begin(), rows_.end(), [&](const Row& r) { return r.id == id; });
    return it == rows_.end() ? -1 : static_cast<int>(it - rows_.begin());
  }

  int rowCount(const QModelIndex& parent = {}) const override {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
  }

 private:
  bool sameIds(const std::vector<Row>& entries) const {
    return std::ranges::equal(rows_, entries, [](const Row& a, const Row& b) { return a.id == b.id; });
  }

  void changeInPlace(std::vector<Row> entries) {
    for (std::size_t i = 0; i < entries.size(); ++i) changeRow(i, std::move(entries[i]));
  }

  void changeRow(std::size_t i, Row&& entry) {
    if (rows_[i] == entry) return;
    rows_[i] = std::move(entry);
    const int at = static_cast<int>(i);
    Q_EMIT this->dataChanged(this->index(at), this->index(at));
  }

  // Each run of neighbouring rows at once, from the end so earlier rows keep their numbers.
  void removeRowsMissingFrom(const IdentifiedList::IdSet& wanted) {
    for (int last = static_cast<int>(rows_.size()) - 1; last >= 0;) {
      if (wanted.contains(rows_[static_cast<std::size_t>(last)].id)) {
        --last;
        continue;
      }
      int first = last;
      while (first > 0 && !wanted.contains(rows_[static_cast<std::size_t>(first - 1)].id)) --first;
      this->beginRemoveRows({}, first, last);
      rows_.erase(rows_.begin() + first, rows_.begin() + last + 1);
      this->endRemoveRows();
      last = first - 1;
    }
  }

  // Walks the wanted order: new entries are inserted (runs at once), entries found further down are moved
  // up, and entries whose contents changed are reported changed.
  void insertMoveAndChange(std::vector<Row> entries, const IdentifiedList::IdSet& present) {
    for (std::size_t i = 0; i < entries.size();) {
      const int at = static_cast<int>(i);
      if (at < static_cast<int>(rows_.size()) && rows_[i].id == entries[i].id) {
        changeRow(i, std::move(entries[i]));
        ++i;
        continue;
      }
      if (!present.contains(entries[i].id)) {
        std::size_t end = i + 1;
        while (end < entries.size() && !present.contains(entries[end].id)) ++end;
        this->beginInsertRows({}, at, static_cast<int>(end) - 1);
        rows_.insert(rows_.begin() + at, std::make_move_iterator(entries.begin() + static_cast<std::ptrdiff_t>(i)),
                     std::make_move_iterator(entries.begin() + static_cast<std::ptrdiff_t>(end)));
        this->endInsertRows();
        i = end;
      } else {
        // Out of order (a rewritten file): move the row up to its place. Rare, so a linear search will do.
        const int from = row(entries[i].id);
        this->beginMoveRows({}, from, from, {}, at);
        Row moved = std::move(rows_[static_cast<std::size_t>(from)]);
        rows_.erase(rows_.begin() + from);
        rows_.insert(rows_.begin() + at, std::move(moved));
        this->endMoveRows();
        continue;  // compared again for changed contents
      }
    }
  }

  std::vector<Row> rows_;
};
