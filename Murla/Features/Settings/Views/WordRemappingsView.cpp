/*
 * Builds the settings page on which word rules are edited and tried out on a sample text. Edits
 * travel one way round: a widget's signal becomes an action sent to store_, and render(), the
 * callback given to follower_, brings the resulting state back into the row models, the switch,
 * the scratchpad and the preview. The handlers therefore change no rule themselves. The preview is
 * computed from the rules the row models hold, so render() updates the models first. The
 * constructor has to build the widgets before the first render, which writes to them through bare
 * pointers.
 */
#include "Murla/Features/SharedViews/ControlStyle.h"
#include "Murla/Features/Settings/Views/WordRemappingsView.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTextLayout>
#include <QTimer>
#include <QtMath>
#include <algorithm>
#include <QVBoxLayout>
#include <optional>

#include "Murla/Features/SharedViews/MurlaStyle.h"
#include "MurlaCore/WordRules/WordRemappingApplier.h"
#include "MurlaCore/WordRules/WordRemovalApplier.h"

namespace {
using F = SettingsFeature;
using Section = WordRemappingsView::ModificationSection;

constexpr int headSlotWidth = 24;  // over the rows' checkboxes and delete buttons
constexpr int arrowWidth = 16;

// A box around a group of controls: a rounded rectangle a shade off the window colour, with a hairline.
class GroupBox : public QWidget {
 public:
  explicit GroupBox(QWidget* parent = nullptr) : QWidget(parent) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool dark = colorScheme(palette()) == ColorScheme::dark;
    QPainterPath box;
    // The half-pixel inset puts the middle of the one-pixel outline on pixel centres. In a box 100
    // pixels wide the path runs from 0.5 to 99.5, so the stroke fills the first and last columns
    // exactly instead of being cut off at the edge.
    box.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    painter.fillPath(box, dark ? Color::withOpacity(Qt::white, 0.04) : Color::withOpacity(Qt::black, 0.035));
    painter.setPen(QPen(dark ? Color::darkHairline() : Color::withOpacity(Qt::black, 0.08), 1));
    painter.drawPath(box);
  }
};

// The preview: plain text on a rounded rectangle of the control background, outlined. It wraps at word boundaries,
// and inside a word wider than the box, so that no text (300 letters without a blank) widens the column.
class PreviewLabel : public QLabel {
 public:
  explicit PreviewLabel(QWidget* parent = nullptr) : QLabel(parent) {
    // Keeps QLabel from taking typed text that looks like HTML for rich text.
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setContentsMargins(8, 6, 8, 6);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  }

  // Tells layouts that the height depends on the width, so that they ask heightForWidth() instead
  // of keeping the height of sizeHint().
  bool hasHeightForWidth() const override { return true; }
  // Runs the same layout as painting does, without a painter, so the measured line breaks are the
  // drawn ones. At a width of 200 the 8-pixel margins leave 184 for the text. Rounding up keeps a
  // fractional last line from being cut.
  int heightForWidth(int width) const override {
    const QMargins m = contentsMargins();
    return m.top() + m.bottom() + qCeil(layoutText(nullptr, width - m.left() - m.right()));
  }
  // Does not depend on the text: room for about four characters and one line. This is what lets a
  // layout shrink the label below the width of a long word.
  QSize minimumSizeHint() const override {
    const QMargins m = contentsMargins();
    const int width = m.left() + m.right() + fontMetrics().averageCharWidth() * 4;
    return {width, m.top() + m.bottom() + fontMetrics().height()};
  }
  // Asks for the width of the text on one line, but at most 240 pixels. A text 100 pixels wide
  // gives 16 + 100 + 1 = 117, where the extra pixel absorbs rounding that could wrap a text that
  // just fits; one of 400 gives 240 and wraps at 224. std::clamp needs its lower bound at or below
  // 240, which holds while an average character is at most 56 pixels wide.
  QSize sizeHint() const override {
    const QMargins m = contentsMargins();
    const int natural = m.left() + m.right() + fontMetrics().horizontalAdvance(text()) + 1;
    const int width = std::clamp(natural, minimumSizeHint().width(), 240);
    return {width, heightForWidth(width)};
  }

 protected:
  // Replaces QLabel's painting altogether, because the text has to be drawn with the line breaks
  // of layoutText().
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    painter.fillPath(shape, palette().color(QPalette::Base));
    // The box sits on a card of the same colour: its edge shows where it is.
    painter.strokePath(shape, QPen(controlOutlineColor(palette()), 1));
    const QMargins m = contentsMargins();
    // QTextLayout draws in the painter's current pen; strokePath() above used a pen of its own and
    // left this one unset.
    painter.setPen(palette().color(QPalette::Text));
    layoutText(&painter, width() - m.left() - m.right());
  }

 private:
  // Lays the text out at `width` and draws it when a painter is given; returns its height.
  qreal layoutText(QPainter* painter, int width) const {
    QTextLayout layout(text(), font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    qreal y = 0;
    layout.beginLayout();
    // Each line starts where the one before it ended, so its width must be set before the next is
    // created. An invalid line means that the text is used up.
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
      // A label 16 pixels wide or less leaves no room between its margins; the line width stays at
      // 1 or more.
      line.setLineWidth(std::max(width, 1));
      line.setPosition(QPointF(0, y));
      y += line.height();
    }
    layout.endLayout();
    if (painter) {
      const QMargins m = contentsMargins();
      // Centres the text between the margins. With a height of 40, margins of 6 and 6 and text 16
      // high, the spare 12 pixels are halved and the text starts at 6 + 6 = 12. Text taller than
      // the room starts at the top margin.
      const qreal top = m.top() + std::max(0.0, (height() - m.top() - m.bottom() - y) / 2);
      layout.draw(painter, QPointF(m.left(), top));
    }
    // At least one font line, which keeps the result from falling below the height in
    // minimumSizeHint().
    return std::max(y, qreal(fontMetrics().height()));
  }
};

QLabel* caption(const QString& text) {
  auto* label = textLabel(text, TextStyle::caption, true);
  QFont font = label->font();
  font.setWeight(QFont::DemiBold);
  label->setFont(font);
  return label;
}

QWidget* boxTitle(const QString& title, const QString& subtitle) {
  auto* sub = textLabel(subtitle, TextStyle::caption, true);
  sub->setWordWrap(true);
  return column({textLabel(title, TextStyle::headline), sub}, 4);
}

// Stacks the items in the given order. The layout makes them children of the box, which then owns
// them.
QWidget* boxContent(QWidget* box, const std::vector<QWidget*>& items) {
  auto* layout = new QVBoxLayout(box);
  layout->setContentsMargins(10, 4 + 8, 10, 4 + 8);
  layout->setSpacing(10);
  for (QWidget* item : items) layout->addWidget(item);
  return box;
}

// Without content the slot is an empty spacer. The fixed width makes minimum and maximum equal,
// and columnHeads() takes that as the sign of a head that must not stretch.
QWidget* fixedSlot(int width, QWidget* content = nullptr) {
  QWidget* slot = content ? content : new QWidget;
  slot->setFixedWidth(width);
  return slot;
}

// Heads over the rows' columns, with the rows' padding and spacing; the field heads share the width as
// the rows' fields do.
QWidget* columnHeads(const std::vector<QWidget*>& heads) {
  auto* row = new QWidget;
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(10, 0, 10, 0);
  layout->setSpacing(8);
  for (QWidget* head : heads) {
    const bool stretches = head->minimumWidth() != head->maximumWidth();
    // Ignoring the text widths makes the stretching heads equal however long their words are. Over
    // the remappings, 516 pixels less 20 of padding, four gaps of 8 and slots of 24, 16 and 24
    // leave 400, so 200 for each field head.
    if (stretches) head->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    layout->addWidget(head, stretches ? 1 : 0, Qt::AlignVCenter);
  }
  return row;
}

// A row's edits as actions: the row's rule (the first with its id) with the change, whole, or its id.
// setField(Rule&, int field, std::string text) writes a field of the rule.
template <class Update, class Remove, class Rule, class SetField>
WordRuleList::Handlers ruleHandlers(const SettingsStore& store, const WordRuleModel<Rule>* rows, SetField setField) {
  // The handlers hold a copy of the store handle and a bare pointer to the model, so the model
  // must live as long as they can be called.
  return {.onToggle =
              [store, rows](int row, bool on) {
                // Looked up when the event comes, since a row number only fits the model as it
                // stands then. Taking the shown rule matters when an id is repeated: the edit
                // starts from the content the user sees in the row.
                Rule rule = rows->shown(row);
                rule.isEnabled = on;
                store.send(Update{rule});
              },
          .onEdit =
              [store, rows, setField](int row, int field, const QString& text) {
                Rule rule = rows->shown(row);
                setField(rule, field, text.toStdString());
                store.send(Update{rule});
              },
          .onDelete = [store, rows](int row) { store.send(Remove{rows->entry(row).id}); }};
}

QLabel* head(const QString& text) { return textLabel(text, TextStyle::caption, true); }

QPushButton* addButton(const QString& title, const char* name) {
  auto* button = new QPushButton(glyphIcon(Glyph::plus), title);
  button->setObjectName(name);
  // In a QDialog, Enter pressed in a text field clicks an auto-default button, which here would
  // add a rule.
  button->setAutoDefault(false);
  return button;
}
}  // namespace

// Uses nothing but its arguments, so it can be called without a view. With the removal "um+" and
// the remapping "hello" to "hi", "umm hello" becomes "hello" and then "hi"; with removals off it
// becomes "umm hi". A remapping sees only what the removals left.
QString wordRulesPreview(const std::string& text, bool removalsEnabled, const std::vector<WordRemoval>& removals,
                         const std::vector<WordRemapping>& remappings) {
  std::string result = removalsEnabled ? WordRemovalApplier::apply(text, removals) : text;
  result = WordRemappingApplier::apply(result, remappings);
  return result.empty() ? QStringLiteral("\u2014") : QString::fromStdString(result);
}

// follower_ is the last member, so it is initialised after the store and the row models, and
// destroyed before them. It takes store_, not the parameter, which has been moved from by then.
WordRemappingsView::WordRemappingsView(SettingsStore store, QWidget* parent)
    : SettingsTab(parent),
      store_(std::move(store)),
      removalRows_(new RemovalRows),
      remappingRows_(new RemappingRows),
      follower_(this, store_, [this] { render(); }) {
  setObjectName("transformsTab");
  // A click on the page's empty space takes the focus from the scratchpad, as a click elsewhere should.
  widget()->setFocusPolicy(Qt::ClickFocus);

  auto* subtitle = textLabel("Remove or replace words in every transcript. Removals use regex patterns and match "
                             "whole words.",
                             TextStyle::callout, true);
  subtitle->setWordWrap(true);
  auto* title = textLabel("Transcript Modifications", TextStyle::title2);
  QFont bold = title->font();
  bold.setWeight(QFont::Bold);
  title->setFont(bold);
  addSection(column({title, subtitle}, 6));
  addSection(buildScratchpad());

  // The segment's index is cast to the enum, so the labels must stay in the order of
  // ModificationSection: removals 0, remappings 1.
  sectionPicker_ = new SegmentedControl({{"Word Removals", {}}, {"Word Remappings", {}}},
                                        [this](int index) { choose(static_cast<Section>(index)); });
  sectionPicker_->setObjectName("modificationTypePicker");
  sectionPicker_->setAccessibleName("Modification Type");
  sectionPicker_->setSelected(0);
  addSection(line({sectionPicker_, nullptr}, 0));

  removalsBox_ = buildRemovalsBox();
  remappingsBox_ = buildRemappingsBox();
  addSection(removalsBox_);
  addSection(remappingsBox_);
  // Needs both boxes to exist, and must name the same section as setSelected(0) above.
  choose(Section::removals);
  // Comes last because render() uses the widgets built above.
  follower_.renderNow();
}

QWidget* WordRemappingsView::buildScratchpad() {
  scratchpad_ = new QLineEdit;
  scratchpad_->setObjectName("scratchpadField");
  scratchpad_->setPlaceholderText(QStringLiteral("Say something\u2026"));
  scratchpad_->setClearButtonEnabled(false);
  scratchpad_->installEventFilter(this);
  // textEdited comes from the user's edits only, so the setText() in render() is not sent back to
  // the store as an edit.
  connect(scratchpad_, &QLineEdit::textEdited, this, [this](const QString& text) {
    store_.send(F::binding{BindingAction<F::State>::set(&F::State::remappingScratchpadText, text.toStdString(),
                                                        "remappingScratchpadText")});
  });
  preview_ = new PreviewLabel;
  preview_->setObjectName("scratchpadPreview");

  auto* box = new GroupBox;
  box->setObjectName("scratchpadBox");
  auto* layout = new QHBoxLayout(box);
  layout->setContentsMargins(10, 6 + 8, 10, 6 + 8);
  layout->setSpacing(12);
  layout->addWidget(column({caption("Scratchpad"), scratchpad_}, 4), 1, Qt::AlignVCenter);
  layout->addWidget(column({caption("Preview"), preview_}, 4), 1, Qt::AlignVCenter);
  return box;
}

QWidget* WordRemappingsView::buildRemovalsBox() {
  removalsToggle_ = new QCheckBox("Enable Word Removals");
  removalsToggle_->setObjectName("enableWordRemovalsToggle");
  // clicked, unlike toggled, is not emitted when the program sets the state, so drawing the switch
  // from the settings sends nothing.
  connect(removalsToggle_, &QCheckBox::clicked, this, [this](bool on) { store_.send(F::setWordRemovalsEnabled{on}); });

  // A removal has one text field, so its setter ignores the field number.
  removalList_ = new WordRuleList(removalRows_, ruleHandlers<F::updateWordRemoval, F::removeWordRemoval>(
                                                    store_, removalRows_, [](WordRemoval& rule, int, std::string text) {
                                                      rule.pattern = std::move(text);
                                                    }));
  removalList_->setObjectName("removalList");

  addRemoval_ = addButton("Add Removal", "addRemovalButton");
  connect(addRemoval_, &QPushButton::clicked, this, [this] {
    store_.send(F::addWordRemoval{});
    // Counts on the new rule being appended, and on the model holding it by the time send()
    // returns.
    focusNewRow(removalList_, removalRows_->rowCount() - 1);
  });

  auto* box = boxContent(new GroupBox, {removalsToggle_, columnHeads({fixedSlot(headSlotWidth, head("On")), head("Pattern"),
                                                                       fixedSlot(headSlotWidth)}),
                                        removalList_, line({addRemoval_, nullptr}, 0)});
  auto* section =
      column({boxTitle("Word Removals", "Remove filler words using case-insensitive regex patterns."), box}, 6);
  section->setObjectName("wordRemovalsBox");
  return section;
}

QWidget* WordRemappingsView::buildRemappingsBox() {
  // Field 0 is the match and the other the replacement, the same numbering as in editRow(), where
  // focusNewRow() opens field 0.
  remappingList_ = new WordRuleList(
      remappingRows_, ruleHandlers<F::updateWordRemapping, F::removeWordRemapping>(
                          store_, remappingRows_, [](WordRemapping& rule, int field, std::string text) {
                            (field == 0 ? rule.match : rule.replacement) = std::move(text);
                          }));
  remappingList_->setObjectName("remappingList");

  addRemapping_ = addButton("Add Remapping", "addRemappingButton");
  connect(addRemapping_, &QPushButton::clicked, this, [this] {
    store_.send(F::addWordRemapping{});
    // A new remapping goes to the front of the list, so it is row 0 and is applied before the
    // others.
    focusNewRow(remappingList_, 0);
  });

  auto* arrow = new QLabel;
  arrow->setAlignment(Qt::AlignCenter);
  arrow->setPixmap(glyphIcon(Glyph::chevronRight, arrow->palette().color(QPalette::PlaceholderText)).pixmap(10, 10));
  auto* box = boxContent(new GroupBox, {columnHeads({fixedSlot(headSlotWidth, head("On")), head("Match"),
                                                     fixedSlot(arrowWidth, arrow), head("Replace"), fixedSlot(headSlotWidth)}),
                                        line({addRemapping_, nullptr}, 0), remappingList_});
  auto* section = column({boxTitle("Word Remappings",
                                   "Replace specific words in every transcript. Matches whole words, case-insensitive, "
                                   "in order."),
                          box},
                         6);
  section->setObjectName("wordRemappingsBox");
  return section;
}

// Changes only what is visible. render() keeps the hidden box up to date as well, so switching
// needs no refresh.
void WordRemappingsView::choose(Section section) {
  activeSection_ = section;
  removalsBox_->setVisible(section == Section::removals);
  remappingsBox_->setVisible(section == Section::remappings);
}

void WordRemappingsView::focusNewRow(WordRuleList* list, int row) {
  // The row is -1 when the list is still empty after an add, and past the end if the rule did not
  // arrive.
  if (row < 0 || row >= list->model()->rowCount()) return;
  list->editRow(row, 0);
  // Once the page has grown around the new row, scroll it into sight.
  QPointer<WordRuleList> guard(list);
  // With this view as context the timer does not fire once the view is gone; the guard covers a
  // list deleted on its own.
  QTimer::singleShot(0, this, [this, guard, row] {
    if (!guard) return;
    const QPoint at = guard->mapTo(widget(), QPoint(0, row * guard->rowHeight()));
    // Aims at the middle of the row with a whole row of margin above and below. For row 3 of
    // height 40, the row spans 120 to 160 in the list, the aim is 140, and 100 to 180 comes into
    // sight.
    ensureVisible(at.x(), at.y() + guard->rowHeight() / 2, 0, guard->rowHeight());
  });
}

void WordRemappingsView::render() {
  const F::State& state = store_.state();
  struct Read {
    bool removalsEnabled;
    std::optional<std::vector<WordRemoval>> removals;
    std::optional<std::vector<WordRemapping>> remappings;
  };
  // Copies a list only when it differs from the one shown.
  Read read = state.kivSettings.read([this](const MurlaSettings& s) {
    // An empty optional means an unchanged list, which differs from an empty vector: that one
    // means that the last rule was deleted and the rows must go.
    Read r{s.wordRemovalsEnabled, std::nullopt, std::nullopt};
    if (s.wordRemovals != removalRows_->entries()) r.removals = s.wordRemovals;
    if (s.wordRemappings != remappingRows_->entries()) r.remappings = s.wordRemappings;
    return r;
  });
  // The first render counts as a change. Otherwise an empty scratchpad with removals off would
  // equal the defaults in inputs_, and the preview would stay blank instead of showing its dash.
  bool inputsChanged = !previewShown_;
  if (read.removals) {
    removalRows_->apply(std::move(*read.removals));
    inputsChanged = true;
  }
  if (read.remappings) {
    remappingRows_->apply(std::move(*read.remappings));
    inputsChanged = true;
  }
  if (read.removalsEnabled != inputs_.removalsEnabled) {
    inputs_.removalsEnabled = read.removalsEnabled;
    inputsChanged = true;
  }
  // Not tied to a change: the box is set from the settings on each render, whatever a click has
  // made of it.
  setCheckedQuietly(removalsToggle_, read.removalsEnabled);
  if (state.remappingScratchpadText != inputs_.text) {
    inputs_.text = state.remappingScratchpadText;
    inputsChanged = true;
  }
  const QString text = QString::fromStdString(inputs_.text);
  // setText() moves the cursor to the end. Text that came from typing is already equal here, so
  // the user's cursor stays where it is.
  if (scratchpad_->text() != text) {
    const QSignalBlocker quiet(scratchpad_);
    scratchpad_->setText(text);
  }
  // A rule can run into its time limit while being applied, so renders for unrelated changes stop
  // here.
  if (!inputsChanged) return;
  preview_->setText(
      wordRulesPreview(inputs_.text, inputs_.removalsEnabled, removalRows_->entries(), remappingRows_->entries()));
  previewShown_ = true;
}

bool WordRemappingsView::eventFilter(QObject* watched, QEvent* event) {
  // A window that is no longer active takes the focus with it (a focus-out), so a dictation into
  // another application keeps its word rules.
  if (watched == scratchpad_ && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
    reportScratchpadFocus(event->type() == QEvent::FocusIn);
  // The focus event is only observed, and still goes on to the line edit, which needs it for its
  // cursor.
  return SettingsTab::eventFilter(watched, event);
}

void WordRemappingsView::reportScratchpadFocus(bool focused) {
  // Sends only real changes. The flag is updated before the send, so a focus event arriving during
  // it is compared with the new value.
  if (focused == reportedFocus_) return;
  reportedFocus_ = focused;
  store_.send(F::setRemappingScratchpadFocused{focused});
}

void WordRemappingsView::hideEvent(QHideEvent* event) {
  SettingsTab::hideEvent(event);
  // Leaving the screen clears the flag, focused or not.
  reportedFocus_ = false;
  // Sent directly, because reportScratchpadFocus() would drop it when the last report was already
  // false. A focus-out that follows the hiding then sends nothing more.
  store_.send(F::setRemappingScratchpadFocused{false});
}
