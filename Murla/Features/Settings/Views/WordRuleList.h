#pragma once
// The rows of one word-rule list, painted: each row a checkbox, its text fields (a removal's pattern; a
// remapping's match, an arrow and its replacement) and a delete button, on a rounded card of the
// palette's Base colour. Only the row being edited is made of widgets (a persistent editor on that row),
// so a list of thousands of rules costs the painting of the rows in sight.
//
// The list is as tall as its rows and never scrolls itself: the page around it does.
//
// A click on a painted row's checkbox or delete button acts when the mouse is released over the same part
// of the same rule; a click into a field opens the row's editor with the cursor where the click was. The
// second click of a double click presses again only the part of the rule the first click pressed (on the
// painted row or the editor's buttons): when the first click deleted its rule, the rule that moved up
// under the pointer was never pressed and stays.
// The handlers get the row; typing calls onEdit with the field's whole text on every change. The editor
// stays on its rule while rows come and go around it; a redraw sets its fields only where their text
// differs, so focus, cursor and input method stay. GUI thread only.
#include <QAbstractListModel>
#include <QListView>
#include <QPersistentModelIndex>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

#include "Murla/Features/SharedViews/IdentifiedListModel.h"
#include "MurlaCore/WordRules/WordRemapping.h"
#include "MurlaCore/WordRules/WordRemoval.h"

class QLineEdit;

// What the list reads of its rows.
class WordRuleRows : public QAbstractListModel {
 public:
  using QAbstractListModel::QAbstractListModel;
  virtual int fieldCount() const = 0;
  virtual QString placeholder(int field) const = 0;
  virtual bool isEnabled(int row) const = 0;
  virtual QString field(int row, int field) const = 0;

  // DisplayRole: the fields, for accessibility and tests.
  QVariant data(const QModelIndex& index, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
};

// A row shows the first rule of the list with its id (a list may repeat an id), else the rule as drawn.
template <class Rule>
class WordRuleModel : public IdentifiedListModel<Rule, WordRuleRows> {
 public:
  using IdentifiedListModel<Rule, WordRuleRows>::IdentifiedListModel;
  const Rule& shown(int row) const { return this->entry(this->row(this->entry(row).id)); }
  bool isEnabled(int row) const override { return shown(row).isEnabled; }
};

class RemovalRows : public WordRuleModel<WordRemoval> {
 public:
  using WordRuleModel::WordRuleModel;
  int fieldCount() const override { return 1; }
  QString placeholder(int) const override;
  QString field(int row, int) const override;
};

class RemappingRows : public WordRuleModel<WordRemapping> {
 public:
  using WordRuleModel::WordRuleModel;
  int fieldCount() const override { return 2; }
  QString placeholder(int field) const override;
  QString field(int row, int field) const override;
};

class WordRuleList : public QListView {
 public:
  struct Handlers {
    std::function<void(int row, bool isEnabled)> onToggle;
    std::function<void(int row, int field, const QString& text)> onEdit;
    std::function<void(int row)> onDelete;
  };
  // Where on a row a point lies.
  enum class Part { toggle, field0, field1, remove };

  WordRuleList(WordRuleRows* rows, Handlers handlers, QWidget* parent = nullptr);

  // Opens the row's editor (closing another) and puts the focus into field, at the end of its text or
  // where `at` (viewport coordinates) falls.
  void editRow(int row, int field, std::optional<QPoint> at = std::nullopt);
  // The editor's field, while the row has the editor, else null.
  QLineEdit* editorField(int row, int field) const;
  // The row the editor is on, or -1.
  int editedRow() const { return editing_.isValid() ? editing_.row() : -1; }

  // Where a part of a row lies, and its centre, in viewport coordinates (for tests and clicks).
  QRect partRect(int row, Part part) const;
  QPoint partCentre(int row, Part part) const { return partRect(row, part).center(); }

  int rowHeight() const { return rowHeight_; }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;

 private:
  friend class WordRuleDelegate;
  using Target = std::optional<std::pair<QPersistentModelIndex, Part>>;
  Target partAt(QPoint point) const;
  void press(Target target, QPoint at);

  WordRuleRows* rows_;
  Handlers handlers_;
  int fieldHeight_;
  int rowHeight_;
  QPersistentModelIndex editing_;
  Target pressed_;
  // What the last single press began on, for the second click of a double click; a rule deleted since
  // leaves an invalid index here.
  Target firstClick_;
};
