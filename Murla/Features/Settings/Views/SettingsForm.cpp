/*
 * Builds the widgets a settings page is made of and redraws them when the state changes. The free
 * functions nest: toggleWithNote() stacks its parts with column(), labeledRow() wraps a line() in
 * an iconRow(), and the results can go into a FormSection's card through addRow().
 * SegmentedControl paints the shared track and its buttons paint themselves on top; the ids of its
 * button group are the segment indexes. State comes in through setCheckedQuietly(), and clicks go
 * out through the group's idClicked. SettingsFollower subscribes on construction and then renders
 * directly or through ShownRefresh.
 */
#include "Murla/Features/Settings/Views/SettingsForm.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QMetaObject>
#include <QEvent>
#include <QFocusEvent>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <algorithm>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "Murla/Features/SharedViews/ControlStyle.h"
#include "Murla/Features/SharedViews/MurlaStyle.h"

namespace {
constexpr int rowPaddingX = 12;
constexpr int rowPaddingY = 8;
constexpr int iconSize = 16;
constexpr int rowSpacing = 12;
constexpr int trackRadius = 6;
constexpr int segmentInset = 2;  // between the track's edge and a selected segment's fill
constexpr int segmentPaddingX = 12;
constexpr int segmentPaddingY = 5;
constexpr int segmentGlyphSize = 14;
constexpr int segmentGlyphSpacing = 5;

// One segment of a SegmentedControl: its glyph and title centred, on the selected colour while checked.
// The control draws the track behind the segments.
class SegmentButton : public QPushButton {
 public:
  SegmentButton(const SegmentedControl::Segment& segment, QWidget* parent)
      : QPushButton(segment.title, parent), glyph_(segment.glyph) {
    setCheckable(true);
    // In a QDialog a push button is auto-default, so Enter would press the focused segment instead
    // of the dialog's default button.
    setAutoDefault(false);
  }

  // A title 40 px wide with a glyph gives 40 + 2 * 12 + 14 + 5 = 83 px; a 16 px font gives max(16,
  // 14) + 2 * 5 = 26 px of height. paintEvent() centres the same sum of widths, so a change to the
  // spacing has to reach both.
  QSize sizeHint() const override {
    const QFontMetrics metrics(font());
    int width = metrics.horizontalAdvance(text()) + 2 * segmentPaddingX;
    if (glyph_) width += segmentGlyphSize + segmentGlyphSpacing;
    return {width, std::max(metrics.height(), segmentGlyphSize) + 2 * segmentPaddingY};
  }
  // Equal to the size hint, so a narrow layout cannot squeeze a segment until its title is cut.
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  // Remembers how the focus came: paintEvent() draws the focus ring after Tab or Shift+Tab, but
  // not after a click.
  void focusInEvent(QFocusEvent* event) override {
    keyboardFocus_ = event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason;
    QPushButton::focusInEvent(event);
  }

  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette& colors = palette();
    const bool selected = isChecked();
    const QRectF fill = QRectF(rect()).adjusted(segmentInset, segmentInset, -segmentInset, -segmentInset);
    // 6 - 2 = 4: the fill's corners run parallel to the track's. The focus ring lies 1 px further
    // in, with radius 3.
    const qreal radius = trackRadius - segmentInset;
    painter.setPen(Qt::NoPen);
    if (selected) painter.setBrush(selectedSegmentColor(colors));
    else if (isDown()) painter.setBrush(Color::withOpacity(colors.color(QPalette::ButtonText), 0.1));
    // A segment neither checked nor pressed fills nothing, so the track painted by the control
    // shows through.
    if (selected || isDown()) painter.drawRoundedRect(fill, radius, radius);
    if (hasFocus() && keyboardFocus_) {
      painter.setBrush(Qt::NoBrush);
      // On a selected segment the ring takes the text colour, as a ring in the highlight colour
      // would be lost on the highlight fill.
      painter.setPen(QPen(colors.color(selected ? QPalette::HighlightedText : QPalette::Highlight), 1.5));
      painter.drawRoundedRect(fill.adjusted(1, 1, -1, -1), radius - 1, radius - 1);
    }

    const QColor ink = colors.color(selected ? QPalette::HighlightedText : QPalette::ButtonText);
    const QFontMetrics metrics(font());
    const int textWidth = metrics.horizontalAdvance(text());
    const int contentWidth = textWidth + (glyph_ ? segmentGlyphSize + segmentGlyphSpacing : 0);
    QRect content((width() - contentWidth) / 2, 0, contentWidth, height());
    content = QStyle::visualRect(layoutDirection(), rect(), content);
    int x = content.left();
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    if (glyph_) {
      // right() is the last pixel inside the rectangle, hence the + 1. With content at 12 and 59
      // px wide, right() is 70 and the glyph starts at 71 - 14 = 57; the 40 px title covers 12 to
      // 51, which leaves the 5 px gap. Left to right, the glyph starts at 12 and the title at 12 +
      // 19 = 31.
      const int glyphX = rtl ? content.right() + 1 - segmentGlyphSize : x;
      glyphIcon(*glyph_, ink).paint(&painter, QRect(glyphX, (height() - segmentGlyphSize) / 2, segmentGlyphSize,
                                                    segmentGlyphSize));
      if (!rtl) x += segmentGlyphSize + segmentGlyphSpacing;
    }
    painter.setPen(ink);
    painter.drawText(QRect(x, 0, textWidth, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
  }

 private:
  std::optional<Glyph> glyph_;
  bool keyboardFocus_ = false;
};

}  // namespace

// rows_ is created on card_, so card_ has to stay declared before it. The header is hidden when
// empty and the footer until setFooter() gets a text; the layout then reserves neither their
// height nor their spacing.
FormSection::FormSection(const QString& header, QWidget* parent)
    : QWidget(parent),
      header_(textLabel(header, TextStyle::headline, false, this)),
      card_(new CardFrame(10, this)),
      rows_(new QVBoxLayout(card_)),
      footer_(textLabel({}, TextStyle::footnote, true, this)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(6);
  layout->addWidget(header_);
  layout->addWidget(card_);
  layout->addWidget(footer_);
  header_->setHidden(header.isEmpty());
  header_->setContentsMargins(4, 0, 0, 0);
  footer_->setWordWrap(true);
  footer_->setContentsMargins(4, 0, 4, 0);
  footer_->hide();
  rows_->setContentsMargins(rowPaddingX, rowPaddingY, rowPaddingX, rowPaddingY);
  rows_->setSpacing(rowSpacing);
}

// The card becomes the row's parent and deletes it with the section. Rows stand in the order of
// the calls.
void FormSection::addRow(QWidget* row) {
  row->setParent(card_);
  rows_->addWidget(row);
}

// Can be called on every render: an unchanged text is not set again, while the visibility is
// brought in line each time.
void FormSection::setFooter(const QString& text) {
  if (footer_->text() != text) footer_->setText(text);
  footer_->setHidden(text.isEmpty());
}

namespace {
// The height of the first line of a row's content: a column's first item, the tallest item of a line,
// one line of a wrapping text.
int firstLineHeight(const QWidget* content) {
  // The size hint of a wrapping label covers all its lines, so one line is worked out from the
  // font and the label's margins.
  if (const auto* label = qobject_cast<const QLabel*>(content); label && label->wordWrap())
    return label->fontMetrics().height() + label->contentsMargins().top() + label->contentsMargins().bottom();
  const auto* box = qobject_cast<const QBoxLayout*>(content->layout());
  if (!box) return content->sizeHint().height();
  // Decides how the items count: side by side, the tallest sets the line (a 17 px label beside a
  // 26 px picker gives 26); stacked, the loop stops at the first item that is not hidden. Nested
  // rows and columns are measured by recursion.
  const bool across = box->direction() == QBoxLayout::LeftToRight || box->direction() == QBoxLayout::RightToLeft;
  int height = 0;
  for (int i = 0; i < box->count(); ++i) {
    const QWidget* item = box->itemAt(i)->widget();
    // Stretches and spacers have no widget, and hidden items take no space.
    if (!item || item->isHidden()) continue;
    height = std::max(height, firstLineHeight(item));
    if (!across) break;
  }
  // With no item measured, as in an empty layout, the whole size hint stands in.
  return height > 0 ? height : content->sizeHint().height();
}
}  // namespace

namespace {
// A row's glyph in the palette's placeholder colour, drawn again whenever the palette changes, so it
// follows a change of appearance while the window is open.
class RowIcon : public QLabel {
 public:
  RowIcon(Glyph glyph, QWidget* parent) : QLabel(parent), glyph_(glyph) {
    setObjectName("rowIcon");
    setAlignment(Qt::AlignCenter);
    draw();
  }

 protected:
  // The pixmap holds the colour it was drawn with, so a new palette alone would not change it.
  void changeEvent(QEvent* event) override {
    QLabel::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) draw();
  }

 private:
  void draw() { setPixmap(glyphIcon(glyph_, palette().color(QPalette::PlaceholderText)).pixmap(iconSize, iconSize)); }
  Glyph glyph_;
};
}  // namespace

// Takes over content as a child of the new row. The icon's height is measured once, here, so
// content must already hold its items. A first line of 26 px gives a 20 by 26 px icon with the
// glyph centred in it.
QWidget* iconRow(Glyph glyph, QWidget* content, QWidget* parent) {
  auto* row = new QWidget(parent);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(10);
  auto* icon = new RowIcon(glyph, row);
  // As tall as the content's first line, so the glyph stands at that line's middle.
  icon->setFixedSize(iconSize + 4, std::max(iconSize + 2, firstLineHeight(content)));
  layout->addWidget(icon, 0, Qt::AlignTop);
  content->setParent(row);
  layout->addWidget(content, 1);
  return row;
}

// Entries must not be null, unlike those of line().
QWidget* column(const std::vector<QWidget*>& items, int spacing, QWidget* parent) {
  auto* box = new QWidget(parent);
  auto* layout = new QVBoxLayout(box);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(spacing);
  // Buttons and items that cannot grow keep their size at the leading edge (a toggle takes clicks on its
  // box and title only); the others (wrapping texts, fields, rows) take the column's width.
  for (QWidget* item : items) {
    // Buttons are tested by type because the usual policy of push buttons and check boxes has the
    // grow flag, and the policy test alone would stretch them. A SegmentedControl is caught by its
    // Fixed policy.
    const bool fixed =
        qobject_cast<QAbstractButton*>(item) || !(item->sizePolicy().horizontalPolicy() & QSizePolicy::GrowFlag);
    layout->addWidget(item, 0, fixed ? Qt::AlignLeft : Qt::Alignment());
  }
  return box;
}

QWidget* line(const std::vector<QWidget*>& items, int spacing, QWidget* parent) {
  auto* box = new QWidget(parent);
  auto* layout = new QHBoxLayout(box);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(spacing);
  for (QWidget* item : items) {
    // Each null entry becomes a stretch of equal weight: one pushes what follows to the trailing
    // edge, as in labeledRow().
    if (item) layout->addWidget(item, 0, Qt::AlignVCenter);
    else layout->addStretch(1);
  }
  return box;
}

QWidget* labeledRow(Glyph glyph, const QString& label, QWidget* control) {
  return iconRow(glyph, line({textLabel(label, TextStyle::body), nullptr, control}, 8));
}

// The toggle comes first in the column, so an iconRow() around it aligns the glyph with the toggle
// and not with the middle of the note.
QWidget* toggleWithNote(QAbstractButton* toggle, const QString& note, NoteStyle style) {
  const bool caption = style == NoteStyle::caption;
  auto* text = textLabel(note, caption ? TextStyle::caption : TextStyle::body, caption);
  text->setWordWrap(true);
  return column({toggle, text}, 2);
}

QCheckBox* toggle(const char* title, const char* name) {
  auto* box = new QCheckBox(title);
  box->setObjectName(name);
  return box;
}

QLabel* textLabel(const QString& text, TextStyle style, bool secondary, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  // Without this QLabel guesses the format, and a text containing tags would be shown as rich
  // text.
  label->setTextFormat(Qt::PlainText);
  label->setFont(textFont(style, label->font()));
  // A role, not a fixed colour: the label follows a palette change without the redraw that RowIcon
  // needs.
  if (secondary) label->setForegroundRole(QPalette::PlaceholderText);
  return label;
}

// onChosen must hold a callable, as a click calls it unchecked. The group is a member that also
// has this as parent; members are destroyed before QObject deletes its children, so it is not
// deleted twice.
SegmentedControl::SegmentedControl(const std::vector<Segment>& segments, std::function<void(int)> onChosen,
                                   QWidget* parent)
    : QWidget(parent), group_(this) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  group_.setExclusive(true);
  for (int i = 0; i < static_cast<int>(segments.size()); ++i) {
    auto* button = new SegmentButton(segments[static_cast<std::size_t>(i)], this);
    // The id is the index; setSelected(), segment() and the divider loop look buttons up by it.
    group_.addButton(button, i);
    layout->addWidget(button);
  }
  // idClicked follows a click and not setChecked(). Clicking the segment already selected reports
  // its index again.
  connect(&group_, &QButtonGroup::idClicked, this, [onChosen = std::move(onChosen)](int id) { onChosen(id); });
  // The dividers depend on which segments are checked and belong to the control, so a toggle has
  // to repaint the control too.
  connect(&group_, &QButtonGroup::idToggled, this, [this] { update(); });
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// An index without a segment changes nothing. The exclusive group unchecks the previous segment
// itself, so a selection can be moved but not cleared.
void SegmentedControl::setSelected(int index) {
  if (QAbstractButton* button = group_.button(index)) setCheckedQuietly(button, true);
}

// -1 while no segment is selected.
int SegmentedControl::selected() const { return group_.checkedId(); }

void SegmentedControl::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QColor outline = controlOutlineColor(palette());
  painter.setPen(QPen(outline, 1));
  painter.setBrush(palette().color(QPalette::Button));
  // Half a pixel in, so the 1 px outline falls on whole pixels and is not cut at the widget's
  // edge.
  painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), trackRadius, trackRadius);
  // A divider between two neighbours of which neither is selected.
  painter.setPen(QPen(Color::withOpacity(outline, 0.5), 1));
  const QList<QAbstractButton*> buttons = group_.buttons();
  // With three segments and the first selected, only the divider between the second and third is
  // drawn; with the middle one selected, none.
  for (int i = 1; i < buttons.size(); ++i) {
    QAbstractButton* before = group_.button(i - 1);
    QAbstractButton* after = group_.button(i);
    if (before->isChecked() || after->isChecked()) continue;
    // The smaller right edge belongs to the left neighbour in either layout direction, as right to
    // left the later segment stands on the left.
    const qreal x = std::min(before->geometry().right(), after->geometry().right()) + 0.5;
    const qreal inset = segmentInset + 4;
    painter.drawLine(QPointF(x, inset), QPointF(x, height() - inset));
  }
}

// Null for an index without a segment.
QAbstractButton* SegmentedControl::segment(int index) const { return group_.button(index); }

void setCheckedQuietly(QAbstractButton* button, bool checked) {
  if (button->isChecked() == checked) return;
  // Blocks the button's signals until the function returns, then restores the earlier blocking
  // state.
  const QSignalBlocker quiet(button);
  button->setChecked(checked);
}

// The callbacks hold this, so the follower must stay at its address while subscribed. shown_ stays
// null when the context is not a widget. Store changes call renderWhenShown() directly, while
// values added with follow() go through the event queue.
SettingsFollower::SettingsFollower(QObject* context, const SettingsStore& store, std::function<void()> render)
    : context_(context), render_(std::move(render)) {
  if (auto* view = qobject_cast<QWidget*>(context)) shown_ = new ShownRefresh(view, [this] { render_(); });
  subscriptions_.push_back(store.observe([this](const SettingsFeature::State&) { renderWhenShown(); }));
  follow(store.state().kivSettings);
}

// Qt drops the queued call if context_ is destroyed first, but the call also uses this, so the
// follower must not be destroyed before its context. Calls are not merged here: three changes
// queue three.
void SettingsFollower::scheduleRender() {
  // The shared values may change on any thread; the view follows on its own.
  QMetaObject::invokeMethod(context_, [this] { renderWhenShown(); }, Qt::QueuedConnection);
}

void SettingsFollower::renderWhenShown() {
  if (shown_)
    shown_->request();
  else
    render_();
}
