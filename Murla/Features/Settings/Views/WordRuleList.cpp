/*
 * Draws a list of word rules as cards and turns clicks and typing into calls to the handlers. One
 * function, rowParts, computes the layout that painting, hit testing and the row editor share, so
 * a part is clickable exactly where it is drawn. Nothing here writes to the model: the list calls
 * a handler with a row number, and a change shows once the model itself reports it. Rules are
 * remembered between events as persistent indexes, which follow a rule when rows shift and turn
 * invalid when it is removed, so they are tested before use. The delegate is the go-between: it
 * paints from the list's model and builds the editor with the list's handlers.
 */
#include "Murla/Features/Settings/Views/WordRuleList.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QSignalBlocker>
#include <QStringList>
#include <QStyle>
#include <QStyleOption>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QWheelEvent>
#include <array>
#include <utility>

#include "Murla/Features/SharedViews/Glyphs.h"

namespace {
constexpr int paddingX = 10;
constexpr int paddingY = 6;
constexpr int rowSpacing = 6;
constexpr int partSpacing = 8;
constexpr int toggleWidth = 24;
constexpr int removeWidth = 24;
constexpr int arrowWidth = 16;
constexpr int arrowSize = 12;
constexpr int trashSize = 16;
constexpr qreal cardRadius = 8;

// Where the parts of a row lie, for the painted rows and the editor alike.
struct RowParts {
  // The card is the row without the gap below it; the other rectangles lie inside the card. With
  // one field, arrow and fields[1] stay null rectangles.
  QRect card;
  QRect toggle;
  std::array<QRect, 2> fields;
  QRect arrow;
  QRect remove;
};

// Places the fixed-width parts from both ends and gives the fields what is left. A row 400 px wide
// starting at x = 0 has its toggle at 10 to 33 and its delete button at 366 to 389, so the fields
// have 42 up to 358: 316 px for a single field, or 142 px each beside the arrow.
RowParts rowParts(const QRect& row, int fieldCount, int fieldHeight) {
  RowParts parts;
  parts.card = row.adjusted(0, 0, 0, -rowSpacing);
  const QRect inner = parts.card.adjusted(paddingX, paddingY, -paddingX, -paddingY);
  const int top = inner.top() + (inner.height() - fieldHeight) / 2;
  parts.toggle = QRect(inner.left(), top, toggleWidth, fieldHeight);
  // QRect::right() is left + width - 1, so the + 1 here and below turns it into the edge just past
  // the rectangle.
  parts.remove = QRect(inner.right() + 1 - removeWidth, top, removeWidth, fieldHeight);
  const int fieldsLeft = parts.toggle.right() + 1 + partSpacing;
  const int fieldsRight = parts.remove.left() - partSpacing;  // exclusive
  if (fieldCount == 1) {
    parts.fields[0] = QRect(fieldsLeft, top, std::max(0, fieldsRight - fieldsLeft), fieldHeight);
    return parts;
  }
  // The arrow and the spacing on both sides of it come off first; the clamp keeps a very narrow
  // row from giving a negative width.
  const int each = std::max(0, (fieldsRight - fieldsLeft - arrowWidth - 2 * partSpacing) / 2);
  parts.fields[0] = QRect(fieldsLeft, top, each, fieldHeight);
  parts.arrow = QRect(parts.fields[0].right() + 1 + partSpacing, top, arrowWidth, fieldHeight);
  // The second field runs to fieldsRight instead of using each, so the pixel lost when an odd
  // width is halved goes to it and the row still ends flush with the delete button's spacing.
  parts.fields[1] = QRect(parts.arrow.right() + 1 + partSpacing, top, fieldsRight - (parts.arrow.right() + 1 + partSpacing),
                          fieldHeight);
  return parts;
}

// A square of the given side in the middle of box: a 16 px icon in the 24 px wide delete column
// starts 4 px in.
QRect centred(const QRect& box, int side) {
  return QRect(box.left() + (box.width() - side) / 2, box.top() + (box.height() - side) / 2, side, side);
}

// Asks a throwaway line edit for its height, so painted fields are as tall as real ones under the
// current style and font. Needs a running QApplication, as any widget does.
int lineEditHeight() {
  QLineEdit probe;
  return probe.sizeHint().height();
}

// The widgets of the row being edited, laid out over the painted row's parts.
class RuleRowEditor : public QWidget {
 public:
  // onPressed: a press began on the editor's checkbox or delete button.
  RuleRowEditor(const WordRuleRows& rows, QPersistentModelIndex index, const WordRuleList::Handlers& handlers,
                std::function<void(WordRuleList::Part)> onPressed, int fieldHeight, QWidget* parent)
      : QWidget(parent), fieldCount_(rows.fieldCount()), fieldHeight_(fieldHeight) {
    setObjectName("ruleRowEditor");
    toggle_ = new QCheckBox(this);
    toggle_->setObjectName("ruleEnabledToggle");
    toggle_->setAccessibleName("On");
    // clicked and textEdited are emitted for user input, not for setChecked or setText, so filling
    // the editor from the model never calls the handlers back. The lambdas copy the handlers and
    // the persistent index, so row() is the rule's present row even after rows were inserted above
    // it.
    connect(toggle_, &QCheckBox::clicked, this, [handlers, index](bool on) {
      if (index.isValid()) handlers.onToggle(index.row(), on);
    });
    for (int f = 0; f < fieldCount_; ++f) {
      auto* field = new QLineEdit(this);
      field->setObjectName(QStringLiteral("ruleField%1").arg(f));
      field->setPlaceholderText(rows.placeholder(f));
      connect(field, &QLineEdit::textEdited, this, [handlers, index, f](const QString& text) {
        if (index.isValid()) handlers.onEdit(index.row(), f, text);
      });
      fields_[static_cast<std::size_t>(f)] = field;
    }
    if (fieldCount_ == 2) {
      arrow_ = new QLabel(this);
      arrow_->setAlignment(Qt::AlignCenter);
      arrow_->setPixmap(glyphIcon(Glyph::chevronRight, palette().color(QPalette::PlaceholderText))
                            .pixmap(arrowSize, arrowSize));
    }
    remove_ = new QToolButton(this);
    remove_->setObjectName("ruleDeleteButton");
    remove_->setAutoRaise(true);
    remove_->setToolTip("Delete");
    remove_->setIcon(glyphIcon(Glyph::trash));
    remove_->setIconSize(QSize(trashSize, trashSize));
    connect(remove_, &QToolButton::clicked, this, [handlers, index] {
      if (index.isValid()) handlers.onDelete(index.row());
    });
    // pressed comes before clicked, so the list knows what the click began on before onDelete can
    // remove the rule and this editor with it.
    connect(toggle_, &QCheckBox::pressed, this, [onPressed] { onPressed(WordRuleList::Part::toggle); });
    connect(remove_, &QToolButton::pressed, this, [onPressed] { onPressed(WordRuleList::Part::remove); });
    setTabOrder(toggle_, fields_[0]);
    if (fieldCount_ == 2) setTabOrder(fields_[0], fields_[1]);
  }

  // Brings the widgets in line with the model. The list's delegate calls it through setEditorData,
  // which the view does when the editor opens and when the row's data changes, so it can run in
  // the middle of typing.
  void showRule(const WordRuleRows& rows, int row) {
    if (toggle_->isChecked() != rows.isEnabled(row)) {
      const QSignalBlocker quiet(toggle_);
      toggle_->setChecked(rows.isEnabled(row));
    }
    for (int f = 0; f < fieldCount_; ++f) {
      QLineEdit* field = fields_[static_cast<std::size_t>(f)];
      const QString text = rows.field(row, f);
      // setText would move the cursor to the end and drop the undo history, so a field that
      // already holds the text, as after the user's own keystroke, is left alone.
      if (field->text() == text) continue;
      const QSignalBlocker quiet(field);
      field->setText(text);
    }
  }

  QLineEdit* field(int f) const { return fields_[static_cast<std::size_t>(f)]; }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QWidget::resizeEvent(event);
    // The editor covers only the card, while rowParts expects a whole row and takes the gap off
    // again. Adding rowSpacing first makes the two cancel out: a 34 px high editor is treated as a
    // 40 px row with a 34 px card, and its parts land on the painted ones.
    const RowParts parts = rowParts(rect().adjusted(0, 0, 0, rowSpacing), fieldCount_, fieldHeight_);
    const QSize box = toggle_->sizeHint();
    toggle_->setGeometry(parts.toggle.left(), parts.toggle.top() + (parts.toggle.height() - box.height()) / 2,
                         std::min(box.width(), parts.toggle.width()), box.height());
    for (int f = 0; f < fieldCount_; ++f) field(f)->setGeometry(parts.fields[static_cast<std::size_t>(f)]);
    if (arrow_) arrow_->setGeometry(parts.arrow);
    remove_->setGeometry(parts.remove);
  }

 private:
  int fieldCount_;
  int fieldHeight_;
  QCheckBox* toggle_;
  // The second entry stays null for rules with one field; field() does not check for that, so
  // callers keep f below the field count.
  std::array<QLineEdit*, 2> fields_{};
  QLabel* arrow_ = nullptr;
  QToolButton* remove_;
};
}  // namespace

// Paints the rows and supplies the editor for the open one. It is a friend of the list and reads
// its heights, rows and handlers directly, and it writes the list's firstClick_ from the editor's
// buttons.
class WordRuleDelegate : public QStyledItemDelegate {
 public:
  explicit WordRuleDelegate(WordRuleList* list) : QStyledItemDelegate(list), list_(list) {}

  // No width of its own: a row is as wide as the viewport is now. A width taken from the viewport would be
  // kept with the laid-out rows, and when the viewport narrowed (a scroll bar appearing beside the page)
  // the parts would be found where the narrower rows no longer draw them.
  QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
    return QSize(0, list_->rowHeight_);
  }

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const WordRuleRows& rows = *list_->rows_;
    const RowParts parts = rowParts(option.rect, rows.fieldCount(), list_->fieldHeight_);
    const QPalette& palette = option.palette;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    QPainterPath card;
    card.addRoundedRect(QRectF(parts.card), cardRadius, cardRadius);
    // Filled before the check for an open editor, because the editor's widgets lie on this card
    // and do not draw one themselves.
    painter->fillPath(card, palette.color(QPalette::Base));
    painter->restore();
    if (list_->isPersistentEditorOpen(index)) return;  // its widgets draw the rest

    QStyle* style = list_->style();
    QStyleOptionButton box;
    box.initFrom(list_);
    // Replaces the state that initFrom took from the list, so focus or hover of the list as a
    // whole does not show on every checkbox.
    box.state = QStyle::State_Enabled | (rows.isEnabled(index.row()) ? QStyle::State_On : QStyle::State_Off);
    const int indicatorWidth = style->pixelMetric(QStyle::PM_IndicatorWidth, &box, list_);
    const int indicatorHeight = style->pixelMetric(QStyle::PM_IndicatorHeight, &box, list_);
    box.rect = QRect(parts.toggle.left(), parts.toggle.top() + (parts.toggle.height() - indicatorHeight) / 2,
                     indicatorWidth, indicatorHeight);
    style->drawPrimitive(QStyle::PE_IndicatorCheckBox, &box, painter, list_);

    for (int f = 0; f < rows.fieldCount(); ++f) paintField(painter, parts.fields[static_cast<std::size_t>(f)], rows, index.row(), f, palette);
    if (rows.fieldCount() == 2)
      glyphIcon(Glyph::chevronRight, palette.color(QPalette::PlaceholderText)).paint(painter, centred(parts.arrow, arrowSize));
    glyphIcon(Glyph::trash).paint(painter, centred(parts.remove, trashSize));
  }

  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const override {
    // A plain QModelIndex would go stale as soon as rows are inserted or removed while the editor
    // is open.
    const QPersistentModelIndex rule(index);
    WordRuleList* list = list_;
    return new RuleRowEditor(
        *list_->rows_, rule, list_->handlers_,
        [list, rule](WordRuleList::Part part) { list->firstClick_ = std::pair{rule, part}; }, list_->fieldHeight_,
        parent);
  }

  void setEditorData(QWidget* editor, const QModelIndex& index) const override {
    // The cast holds because createEditor makes no other kind of editor.
    static_cast<RuleRowEditor*>(editor)->showRule(*list_->rows_, index.row());
  }

  // Every keystroke was sent already.
  void setModelData(QWidget*, QAbstractItemModel*, const QModelIndex&) const override {}

  void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option, const QModelIndex&) const override {
    // Leaves the gap below the card uncovered; RuleRowEditor::resizeEvent adds it back before it
    // computes its layout.
    editor->setGeometry(option.rect.adjusted(0, 0, 0, -rowSpacing));
  }

 private:
  // A line edit's frame with the text (or the placeholder) where a line edit would put it.
  void paintField(QPainter* painter, const QRect& rect, const WordRuleRows& rows, int row, int f,
                  const QPalette& palette) const {
    QStyle* style = list_->style();
    QStyleOptionFrame frame;
    frame.initFrom(list_);
    frame.rect = rect;
    frame.palette = palette;
    frame.state = QStyle::State_Enabled | QStyle::State_Sunken;
    // Set before both the panel is drawn and the contents rectangle is asked for, since the style
    // reads the frame option for each.
    frame.lineWidth = style->pixelMetric(QStyle::PM_DefaultFrameWidth, &frame, list_);
    frame.midLineWidth = 0;
    style->drawPrimitive(QStyle::PE_PanelLineEdit, &frame, painter, list_);
    // A line edit keeps 2 px beside its text inside the contents rectangle, and 1 px above and below.
    const QRect textRect = style->subElementRect(QStyle::SE_LineEditContents, &frame, list_).adjusted(2, 1, -2, -1);
    const QString text = rows.field(row, f);
    const bool empty = text.isEmpty();
    painter->save();
    painter->setFont(list_->font());
    painter->setPen(palette.color(empty ? QPalette::PlaceholderText : QPalette::Text));
    // Text too wide for the field ends in an ellipsis instead of being cut off mid-letter; an
    // empty field shows its placeholder, in the placeholder colour set above.
    const QString shown = list_->fontMetrics().elidedText(empty ? rows.placeholder(f) : text, Qt::ElideRight,
                                                          textRect.width());
    painter->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
    painter->restore();
  }

  WordRuleList* list_;
};

QVariant WordRuleRows::data(const QModelIndex& index, int role) const {
  // Roles other than DisplayRole get an empty variant, since the delegate reads the rows through
  // field() and isEnabled() instead.
  if (!index.isValid() || index.row() >= rowCount() || role != Qt::DisplayRole) return {};
  QStringList fields;
  for (int f = 0; f < fieldCount(); ++f) fields << field(index.row(), f);
  // A remapping of "teh" to "the" reads "teh → the"; a removal has one field and so is its bare
  // pattern.
  return fields.join(QStringLiteral(" \u2192 "));
}

Qt::ItemFlags WordRuleRows::flags(const QModelIndex& index) const {
  return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsEditable : Qt::NoItemFlags;
}

QString RemovalRows::placeholder(int) const { return QStringLiteral("Regex Pattern"); }
QString RemovalRows::field(int row, int) const { return QString::fromStdString(shown(row).pattern); }

QString RemappingRows::placeholder(int field) const {
  return field == 0 ? QStringLiteral("Match") : QStringLiteral("Replace");
}
QString RemappingRows::field(int row, int field) const {
  const WordRemapping& rule = shown(row);
  return QString::fromStdString(field == 0 ? rule.match : rule.replacement);
}

// The list becomes the parent of the rows and the delegate, because neither setModel nor
// setItemDelegate takes ownership. rowHeight_ is computed from fieldHeight_, so it must stay
// declared after it. With a 22 px line edit a row is 22 + 12 + 6 = 40 px.
WordRuleList::WordRuleList(WordRuleRows* rows, Handlers handlers, QWidget* parent)
    : QListView(parent),
      rows_(rows),
      handlers_(std::move(handlers)),
      fieldHeight_(lineEditHeight()),
      rowHeight_(fieldHeight_ + 2 * paddingY + rowSpacing) {
  rows_->setParent(this);
  setModel(rows_);
  setItemDelegate(new WordRuleDelegate(this));
  setUniformItemSizes(true);
  setSelectionMode(QAbstractItemView::NoSelection);
  // The view never starts editing by itself; editRow is what opens an editor.
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  // The list takes no focus, so a click on a painted checkbox or delete button does not pull it
  // away from where the user was typing.
  setFocusPolicy(Qt::NoFocus);
  setFrameShape(QFrame::NoFrame);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  viewport()->setAutoFillBackground(false);
  setAutoFillBackground(false);
  // The height in sizeHint depends on the number of rows, and a layout asks for it again only
  // after updateGeometry.
  const auto resized = [this] { updateGeometry(); };
  connect(rows_, &QAbstractItemModel::rowsInserted, this, resized);
  connect(rows_, &QAbstractItemModel::rowsRemoved, this, resized);
  connect(rows_, &QAbstractItemModel::modelReset, this, resized);
}

QSize WordRuleList::sizeHint() const {
  // Five rows of 40 px give 200 px plus the frame; an empty list has only the frame's height.
  return QSize(QListView::sizeHint().width(), rows_->rowCount() * rowHeight_ + 2 * frameWidth());
}

void WordRuleList::editRow(int row, int field, std::optional<QPoint> at) {
  const QModelIndex index = rows_->index(row, 0);
  if (!index.isValid()) return;
  // If the edited rule has been removed, editing_ is invalid and there is nothing to close.
  if (editing_.isValid() && editing_ != index) closePersistentEditor(editing_);
  editing_ = QPersistentModelIndex(index);
  // An editor already open on this row is kept, so moving from one field to the other does not
  // rebuild it.
  if (!isPersistentEditorOpen(index)) openPersistentEditor(index);
  QLineEdit* line = editorField(row, field);
  if (!line) return;
  // With the mouse reason a QLineEdit does not select all its text, as it would on Tab, so the
  // cursor placed next is not lost in a selection.
  line->setFocus(Qt::MouseFocusReason);
  // cursorPositionAt expects the line edit's own coordinates, while at is relative to the
  // viewport, an ancestor of the editor's widgets.
  if (at) line->setCursorPosition(line->cursorPositionAt(line->mapFrom(viewport(), *at)));
  else line->end(false);
}

// A row out of range gives an invalid index, which has no open editor, so it ends in null like a
// wrong field number.
QLineEdit* WordRuleList::editorField(int row, int field) const {
  const QModelIndex index = rows_->index(row, 0);
  if (field < 0 || field >= rows_->fieldCount() || !isPersistentEditorOpen(index)) return nullptr;
  auto* editor = static_cast<RuleRowEditor*>(indexWidget(index));
  return editor ? editor->field(field) : nullptr;
}

QRect WordRuleList::partRect(int row, Part part) const {
  const RowParts parts = rowParts(visualRect(rows_->index(row, 0)), rows_->fieldCount(), fieldHeight_);
  switch (part) {
    case Part::toggle: return parts.toggle;
    case Part::field0: return parts.fields[0];
    case Part::field1: return parts.fields[1];
    case Part::remove: return parts.remove;
  }
  return {};
}

// Finds the rule and part under a point, or nothing for the arrow, the spacing between parts and
// the gap below a card.
WordRuleList::Target WordRuleList::partAt(QPoint point) const {
  const QModelIndex index = indexAt(point);
  if (!index.isValid()) return std::nullopt;
  const RowParts parts = rowParts(visualRect(index), rows_->fieldCount(), fieldHeight_);
  // Stretches each part over the card's vertical padding: a 22 px field that starts 6 px down then
  // answers over the full 34 px of the card.
  const auto within = [&](const QRect& r) { return r.adjusted(0, -paddingY, 0, paddingY).contains(point); };
  if (within(parts.toggle)) return std::pair{QPersistentModelIndex(index), Part::toggle};
  if (within(parts.remove)) return std::pair{QPersistentModelIndex(index), Part::remove};
  if (within(parts.fields[0])) return std::pair{QPersistentModelIndex(index), Part::field0};
  if (rows_->fieldCount() == 2 && within(parts.fields[1])) return std::pair{QPersistentModelIndex(index), Part::field1};
  return std::nullopt;
}

// Starts a click. A toggle or delete press waits in pressed_ for the release, while a field press
// is used up here. An empty target cancels a press that was waiting.
void WordRuleList::press(Target target, QPoint at) {
  pressed_ = std::move(target);
  // A press into a field opens the row's editor at once, with the cursor under the pointer.
  if (pressed_ && pressed_->first.isValid() && (pressed_->second == Part::field0 || pressed_->second == Part::field1)) {
    const int row = pressed_->first.row();
    const int field = pressed_->second == Part::field0 ? 0 : 1;
    // Cleared once row and field have been read from it, so the coming release finds no press and
    // does nothing more.
    pressed_.reset();
    editRow(row, field, at);
  }
}

void WordRuleList::mousePressEvent(QMouseEvent* event) {
  // Other buttons count as pressing nothing, which also drops a left press still waiting for its
  // release.
  firstClick_ = event->button() == Qt::LeftButton ? partAt(event->position().toPoint()) : std::nullopt;
  press(firstClick_, event->position().toPoint());
  event->accept();
}

void WordRuleList::mouseReleaseEvent(QMouseEvent* event) {
  const auto released = partAt(event->position().toPoint());
  // Emptied before a handler runs, so whatever the handler does to the rows, no old press is left
  // to act on the next release.
  const auto pressed = std::exchange(pressed_, std::nullopt);
  event->accept();
  if (event->button() != Qt::LeftButton || !pressed || !released || !pressed->first.isValid()) return;
  // Compares rules, not row numbers: if a row was inserted above between press and release,
  // another rule is now under the pointer and nothing happens.
  if (pressed->first != released->first || pressed->second != released->second) return;
  const int row = pressed->first.row();
  // Passes the opposite of what the model holds now; the painted box changes only when the model
  // does.
  if (pressed->second == Part::toggle) handlers_.onToggle(row, !rows_->isEnabled(row));
  else if (pressed->second == Part::remove) handlers_.onDelete(row);
}

// Does not reach QListView, so moving with the button held starts no selection or drag.
void WordRuleList::mouseMoveEvent(QMouseEvent* event) { event->accept(); }

// Qt sends this in place of the second press, and a release follows it, so a quick double click on
// a checkbox toggles twice. After a delete, firstClick_ holds an invalid index, which differs from
// the valid one of the rule now under the pointer, and press gets an empty target.
void WordRuleList::mouseDoubleClickEvent(QMouseEvent* event) {
  const Target under = event->button() == Qt::LeftButton ? partAt(event->position().toPoint()) : std::nullopt;
  press(under == firstClick_ ? under : std::nullopt, event->position().toPoint());
  event->accept();
}

// The page scrolls, not the list.
void WordRuleList::wheelEvent(QWheelEvent* event) { event->ignore(); }
