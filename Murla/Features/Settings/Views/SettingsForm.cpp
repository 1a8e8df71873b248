#include "Murla/Features/Settings/Views/SettingsForm.h"

#include <QHBoxLayout>
#include <QMetaObject>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "Murla/Features/SharedViews/MurlaStyle.h"

namespace {
constexpr int rowPaddingX = 12;
constexpr int rowPaddingY = 8;
constexpr int iconSize = 16;
constexpr int rowSpacing = 12;

}  // namespace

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

void FormSection::addRow(QWidget* row) {
  row->setParent(card_);
  rows_->addWidget(row);
}

void FormSection::setFooter(const QString& text) {
  if (footer_->text() != text) footer_->setText(text);
  footer_->setHidden(text.isEmpty());
}

QWidget* iconRow(Glyph glyph, QWidget* content, QWidget* parent) {
  auto* row = new QWidget(parent);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(10);
  auto* icon = new QLabel(row);
  icon->setObjectName("rowIcon");
  icon->setFixedSize(iconSize + 4, iconSize + 2);
  const QColor tint = row->palette().color(QPalette::PlaceholderText);
  icon->setPixmap(glyphIcon(glyph, tint).pixmap(iconSize, iconSize));
  icon->setAlignment(Qt::AlignCenter);
  layout->addWidget(icon, 0, Qt::AlignTop);
  content->setParent(row);
  layout->addWidget(content, 1);
  return row;
}

QWidget* column(const std::vector<QWidget*>& items, int spacing, QWidget* parent) {
  auto* box = new QWidget(parent);
  auto* layout = new QVBoxLayout(box);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(spacing);
  // Buttons and items that cannot grow keep their size at the leading edge (a toggle takes clicks on its
  // box and title only); the others (wrapping texts, fields, rows) take the column's width.
  for (QWidget* item : items) {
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
    if (item) layout->addWidget(item, 0, Qt::AlignVCenter);
    else layout->addStretch(1);
  }
  return box;
}

QWidget* labeledRow(Glyph glyph, const QString& label, QWidget* control) {
  return iconRow(glyph, line({textLabel(label, TextStyle::body), nullptr, control}, 8));
}

QWidget* toggleWithNote(QAbstractButton* toggle, const QString& note, NoteStyle style) {
  const bool caption = style == NoteStyle::caption;
  auto* text = textLabel(note, caption ? TextStyle::caption : TextStyle::body, caption);
  text->setWordWrap(true);
  return column({toggle, text}, 2);
}

QLabel* textLabel(const QString& text, TextStyle style, bool secondary, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);
  label->setFont(textFont(style, label->font()));
  if (secondary) label->setForegroundRole(QPalette::PlaceholderText);
  return label;
}

SegmentedControl::SegmentedControl(const std::vector<Segment>& segments, std::function<void(int)> onChosen,
                                   QWidget* parent)
    : QWidget(parent), group_(this) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  group_.setExclusive(true);
  for (int i = 0; i < static_cast<int>(segments.size()); ++i) {
    auto* button = new QPushButton(segments[static_cast<std::size_t>(i)].title, this);
    if (const auto glyph = segments[static_cast<std::size_t>(i)].glyph) button->setIcon(glyphIcon(*glyph));
    button->setCheckable(true);
    button->setAutoDefault(false);
    group_.addButton(button, i);
    layout->addWidget(button);
  }
  connect(&group_, &QButtonGroup::idClicked, this, [onChosen = std::move(onChosen)](int id) { onChosen(id); });
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void SegmentedControl::setSelected(int index) {
  if (QAbstractButton* button = group_.button(index)) setCheckedQuietly(button, true);
}

int SegmentedControl::selected() const { return group_.checkedId(); }

QAbstractButton* SegmentedControl::segment(int index) const { return group_.button(index); }

void setCheckedQuietly(QAbstractButton* button, bool checked) {
  if (button->isChecked() == checked) return;
  const QSignalBlocker quiet(button);
  button->setChecked(checked);
}

SettingsFollower::SettingsFollower(QObject* context, const SettingsStore& store, std::function<void()> render)
    : context_(context), render_(std::move(render)) {
  subscriptions_.push_back(store.observe([this](const SettingsFeature::State&) { render_(); }));
  follow(store.state().kivSettings);
}

void SettingsFollower::scheduleRender() {
  // The shared values may change on any thread; the view follows on its own.
  QMetaObject::invokeMethod(context_, [this] { render_(); }, Qt::QueuedConnection);
}
