/*
 * Drives TranscriptListModel::apply() with a list before and a list after, and checks both the
 * resulting rows and the signals that announced them. Identity comes from transcript ids: a pool
 * hands out the same transcript for the same letter, while the long-list test builds its ids from
 * numbers. Most tests also attach Qt's model tester, whose complaints arrive as warnings and are
 * turned into failures by a message handler. Signal spies are attached after the first apply(), so
 * filling the model is not counted.
 */
#include "Murla/Features/History/Views/TranscriptListModel.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <array>
#include <cstdint>
#include <map>
#include <vector>

namespace {

// Transcripts named by one letter; the same letter is the same transcript.
std::vector<Transcript> entries(const std::string& letters, std::map<char, Transcript>& pool) {
  std::vector<Transcript> out;
  for (char letter : letters) {
    // A letter already in the pool yields a copy of the stored transcript, id included, which is
    // what lets apply() match rows between two lists made from one pool.
    auto [it, added] = pool.try_emplace(letter);
    if (added) it->second.text = std::string(1, letter);
    out.push_back(it->second);
  }
  return out;
}

// Fails the test on every warning, such as those of QAbstractItemModelTester.
class WarningsFail {
 public:
  // Installing a handler returns the one it replaces; the destructor puts that back, so the
  // failure rule lasts only as long as this object. Declared before the model and its tester, it
  // is destroyed after them and still hears warnings from their teardown.
  WarningsFail() : previous_(qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
                     if (type != QtDebugMsg && type != QtInfoMsg) ADD_FAILURE() << text.toStdString();
                   })) {}
  ~WarningsFail() { qInstallMessageHandler(previous_); }

 private:
  QtMessageHandler previous_;
};

std::string letters(const TranscriptListModel& model) {
  std::string out;
  for (int row = 0; row < model.rowCount(); ++row) out += model.transcript(row).text;
  return out;
}

TEST(TranscriptListModelTest, FollowsTheHistoryByRowChangesNeverAReset) {
  struct Row {
    const char* name;
    std::string before, after;
    int inserted, removed, moved;
  };
  const std::vector<Row> rows = {
      {"a new transcript on top", "abc", "nabc", 1, 0, 0},
      {"filed on top with the oldest trimmed", "abcd", "nabc", 1, 1, 0},
      {"one deleted in the middle", "abcde", "abde", 0, 1, 0},
      {"two runs deleted", "abcdef", "adf", 0, 2, 0},
      {"all deleted", "abc", "", 0, 1, 0},
      {"the first ones arrive", "", "abc", 1, 0, 0},
      {"a file rewritten in another order", "abc", "cab", 0, 0, 1},
      {"insertions between kept rows", "ace", "abcde", 2, 0, 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    std::map<char, Transcript> pool;
    WarningsFail warnings;
    TranscriptListModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Warning);
    model.apply(entries(row.before, pool));
    // Spying starts only now, so the insertion that filled the model with the "before" list stays
    // out of the counts.
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy moved(&model, &QAbstractItemModel::rowsMoved);
    model.apply(entries(row.after, pool));
    EXPECT_EQ(letters(model), row.after);
    EXPECT_EQ(resets.count(), 0);
    // The counts are signals, one per run of neighbouring rows, not rows. "abcdef" to "adf" drops
    // "bc" and "e", which is two removals for three rows; "abc" to "" is one removal for three
    // rows.
    EXPECT_EQ(inserted.count(), row.inserted);
    EXPECT_EQ(removed.count(), row.removed);
    EXPECT_EQ(moved.count(), row.moved);
  }
}

// A hand-edited file may repeat an id: rows cannot be matched by id then, so the list is taken over.
TEST(TranscriptListModelTest, AListThatRepeatsAnIdIsTakenOverWhole) {
  std::map<char, Transcript> pool;
  WarningsFail warnings;
  TranscriptListModel model;
  QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Warning);
  model.apply(entries("ab", pool));
  QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
  model.apply(entries("bab", pool));
  EXPECT_EQ(letters(model), "bab");
  model.apply(entries("ab", pool));
  EXPECT_EQ(letters(model), "ab");
  // Both later calls reset: "bab" repeats an id in the new list, and going back to "ab" starts
  // from a list that repeats one.
  EXPECT_EQ(resets.count(), 2);
}

// Ids written by hand may differ in one byte only: rows are still matched one to one, across a long list.
TEST(TranscriptListModelTest, IdsThatDifferInOneByteAreMatchedInALongList) {
  auto numbered = [](int n) {
    Transcript transcript;
    std::array<std::uint8_t, 16> bytes{};
    bytes[15] = static_cast<std::uint8_t>(n);
    // The number is spread over the last two bytes, so it stays unique beyond 255: 5000 becomes 19
    // and 136 (19 * 256 + 136). Neighbours such as 5000 and 5001 differ in the last byte only.
    bytes[14] = static_cast<std::uint8_t>(n >> 8);
    transcript.id = Uuid(bytes);
    transcript.text = std::to_string(n);
    return transcript;
  };
  std::vector<Transcript> before, after;
  for (int n = 0; n < 3000; ++n) before.push_back(numbered(n));
  // Every third deleted, one filed on top and one in the middle of those that stay.
  after.push_back(numbered(5000));
  for (int n = 0; n < 3000; ++n) {
    if (n % 3 != 0) after.push_back(numbered(n));
    // 1500 is divisible by three and so is itself dropped; 5001 lands between 1499 and 1501.
    if (n == 1500) after.push_back(numbered(5001));
  }
  WarningsFail warnings;
  TranscriptListModel model;
  QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Warning);
  model.apply(before);
  QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
  QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
  QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
  model.apply(after);
  EXPECT_EQ(model.entries(), after);
  EXPECT_EQ(resets.count(), 0);
  EXPECT_EQ(inserted.count(), 2);
  // The multiples of three from 0 to 2999 are 1000 rows, and each has kept rows between it and the
  // next, so no two removals can share a signal.
  EXPECT_EQ(removed.count(), 1000);
}

TEST(TranscriptListModelTest, AnEditedEntryIsReportedChangedInPlace) {
  std::map<char, Transcript> pool;
  TranscriptListModel model;
  model.apply(entries("abc", pool));
  // The same pool gives the same ids, so the changed text is the only difference and row 1 must be
  // matched, not replaced.
  auto edited = entries("abc", pool);
  edited[1].text = "b, spelled out";
  QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
  QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
  model.apply(edited);
  ASSERT_EQ(changed.count(), 1);
  // The first argument of dataChanged is the top-left index of the changed range.
  EXPECT_EQ(changed.at(0).at(0).value<QModelIndex>().row(), 1);
  EXPECT_EQ(inserted.count(), 0);
  EXPECT_EQ(model.data(model.index(1), Qt::DisplayRole).toString(), QStringLiteral("b, spelled out"));
}

}  // namespace
