/*
 * Shows a hotkey as a chip or a note over it, and acts as a button that asks its owner to start
 * recording. The owner hands in the keys through setHotKey(); the row records nothing itself, but
 * swallows its key events while recording so that they do not act on the window. When recording
 * ends, the row goes on swallowing the recorded keys until they are up, a state called draining,
 * which release() ends. noteKey() keeps the lists of keys that swallows() consults. Changes to the
 * spoken text are announced to screen readers.
 */
#include "Murla/Features/Settings/Views/HotKeyChipRow.h"

#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStackedLayout>
#include <QVBoxLayout>
#include <algorithm>
#include <cctype>
#include <xkbcommon/xkbcommon-keysyms.h>

#include "Murla/Features/SharedViews/TextStyle.h"
#include "MurlaCore/Keys/KeyCaps.h"

namespace {
// The Qt key of a named key's keysym, for key events made up in the application, which carry no X key
// code; 0 where there is none.
int qtKeyOf(KeyboardKey key) {
  const std::uint32_t sym = KeyboardKeys::keysym(key);
  // Printable ASCII keysyms equal their character codes, and Qt names letters by the capital: v is
  // 0x76 and becomes 0x56, Qt::Key_V.
  if (sym >= 0x20 && sym < 0x7f) return std::toupper(static_cast<int>(sym));
  // Both sets number the function keys in sequence, so F3 is two past F1 in each.
  if (sym >= XKB_KEY_F1 && sym <= XKB_KEY_F35) return Qt::Key_F1 + static_cast<int>(sym - XKB_KEY_F1);
  switch (sym) {
    case XKB_KEY_Return: return Qt::Key_Return;
    case XKB_KEY_KP_Enter: return Qt::Key_Enter;
    case XKB_KEY_Tab: return Qt::Key_Tab;
    case XKB_KEY_Escape: return Qt::Key_Escape;
    case XKB_KEY_BackSpace: return Qt::Key_Backspace;
    case XKB_KEY_Delete: return Qt::Key_Delete;
    case XKB_KEY_Help: return Qt::Key_Help;
    case XKB_KEY_Home: return Qt::Key_Home;
    case XKB_KEY_End: return Qt::Key_End;
    case XKB_KEY_Prior: return Qt::Key_PageUp;
    case XKB_KEY_Next: return Qt::Key_PageDown;
    case XKB_KEY_Left: return Qt::Key_Left;
    case XKB_KEY_Right: return Qt::Key_Right;
    case XKB_KEY_Up: return Qt::Key_Up;
    case XKB_KEY_Down: return Qt::Key_Down;
    default: return 0;
  }
}

// The key at an X key code, or for a key without a place of its own the keysym typed.
bool isKey(quint32 code, quint32 keysym, int qtKey, KeyboardKey key) {
  // Without a native code only the Qt keys can be compared. The test for 0 keeps an unknown key
  // from matching a key that qtKeyOf() has no answer for.
  if (code == 0) return qtKey != 0 && qtKey == qtKeyOf(key);
  // A key with a fixed place is compared by place, so the keyboard layout in use makes no
  // difference.
  if (KeyboardKeys::evdevCode(key)) return KeyboardKeys::fromX11Keycode(static_cast<int>(code)) == key;
  return KeyboardKeys::fromKeysym(keysym) == key;
}

// Maps to a kind without a side, so the left and right keys of one modifier count as the same
// here. Qt's Alt is option, and Meta or Super is command.
std::optional<Modifier::Kind> modifierKind(int qtKey) {
  switch (qtKey) {
    case Qt::Key_Control: return Modifier::Kind::control;
    case Qt::Key_Shift: return Modifier::Kind::shift;
    case Qt::Key_Alt: return Modifier::Kind::option;
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R: return Modifier::Kind::command;
    default: return std::nullopt;
  }
}

// An identity that is the same for a key's press and its release, as held_ needs. Events made up
// in the application have no scan code and go by their Qt key.
quint32 codeOf(const QKeyEvent* event) {
  return event->nativeScanCode() ? event->nativeScanCode() : static_cast<quint32>(event->key());
}

// Space, Return or Enter by itself. The keypad flag is let through because the keypad's Enter
// carries it; with Ctrl or another modifier the key does not press the row.
bool activates(const QKeyEvent* event) {
  const int key = event->key();
  return (key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter) &&
         !(event->modifiers() & ~Qt::KeypadModifier);
}
}  // namespace

// A screen reader meets the row as a button: named by its owner, described by the hotkey it shows (or
// the note over it), pressed as a click would.
class ChipRowAccessible : public QAccessibleWidget {
 public:
  explicit ChipRowAccessible(HotKeyChipRow* row) : QAccessibleWidget(row, QAccessible::Button) {}

  QString text(QAccessible::Text kind) const override {
    if (kind == QAccessible::Description) return static_cast<HotKeyChipRow*>(widget())->spokenText();
    return QAccessibleWidget::text(kind);
  }
  QStringList actionNames() const override {
    return QStringList(pressAction()) + QAccessibleWidget::actionNames();
  }
  void doAction(const QString& action) override {
    // A disabled row passes the action to the base class instead of tapping.
    if (action == pressAction() && widget()->isEnabled()) static_cast<HotKeyChipRow*>(widget())->tap();
    else QAccessibleWidget::doAction(action);
  }
};

// Qt asks a factory about objects of other classes too; null tells it that this one does not
// handle the object.
QAccessibleInterface* chipRowAccessible(const QString&, QObject* object) {
  auto* row = dynamic_cast<HotKeyChipRow*>(object);
  return row ? new ChipRowAccessible(row) : nullptr;
}

HotKeyChipRow::HotKeyChipRow(std::function<void()> onTap, QWidget* parent)
    : QWidget(parent), onTap_(std::move(onTap)), chip_(new HotKeyView(this)), note_(new QLabel(this)) {
  // A static is initialised once, so the factory is installed with the first row and not again
  // with each later one.
  static const bool accessible = (QAccessible::installFactory(chipRowAccessible), true);
  (void)accessible;
  setObjectName("hotKeyChipRow");
  setFocusPolicy(Qt::StrongFocus);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  auto* layout = new QStackedLayout(this);
  // Keeps both widgets showing in the same place, where the default mode would show one at a time;
  // the note can then lie over the chip.
  layout->setStackingMode(QStackedLayout::StackAll);
  layout->addWidget(note_);
  layout->addWidget(chip_);
  note_->setObjectName("hotKeyNote");
  note_->setTextFormat(Qt::PlainText);
  note_->setAlignment(Qt::AlignCenter);
  note_->setFont(textFont(TextStyle::caption, note_->font()));
  note_->setForegroundRole(QPalette::PlaceholderText);
  note_->hide();
  // The row takes the clicks over the chip and the note.
  chip_->setAttribute(Qt::WA_TransparentForMouseEvents);
  note_->setAttribute(Qt::WA_TransparentForMouseEvents);
  // Limits the draining: if the release of a key never arrives, the timer calls release() and the
  // row takes keys normally again.
  drainCap_.setSingleShot(true);
  drainCap_.setInterval(drainCapMs);
  connect(&drainCap_, &QTimer::timeout, this, &HotKeyChipRow::release);
}

// The note wins because it covers the chip. During a recording with nothing held there are no keys
// to name, so the prompt is spoken.
QString HotKeyChipRow::spokenText() const {
  if (!note_->isHidden()) return note_->text();
  if (recording_ && spokenKeys_.isEmpty()) return QStringLiteral("Enter a key combination");
  return spokenKeys_;
}

// The caller has to read spokenText() before it changes anything and pass it in; equal texts raise
// no event, so repeated renders stay silent.
void HotKeyChipRow::announceIfChanged(const QString& spokenBefore) {
  if (spokenText() == spokenBefore) return;
  QAccessibleEvent changed(this, QAccessible::DescriptionChanged);
  QAccessible::updateAccessibility(&changed);
}

// The press made by a screen reader; it does nothing while a recording is already running.
void HotKeyChipRow::tap() {
  if (!recording_) onTap_();
}

// Called with the held keys during a recording and with the saved hotkey otherwise. Besides the
// display, it watches recording change: the start takes the focus, and the end begins the
// draining.
void HotKeyChipRow::setHotKey(const Modifiers& modifiers, std::optional<KeyboardKey> key, bool recording) {
  chip_->set(modifiers, key, recording);
  QStringList names;
  for (const Modifier& modifier : modifiers.sorted()) {
    const QString name = QString::fromUtf8(ModifierKind::keyName(modifier.kind));
    names << (modifier.side == Modifier::Side::left    ? QStringLiteral("Left ") + name
              : modifier.side == Modifier::Side::right ? QStringLiteral("Right ") + name
                                                       : name);
  }
  if (key) names << QString::fromStdString(keyDisplayName(*key));
  const QString spokenBefore = spokenText();
  spokenKeys_ = names.join(QLatin1Char('+'));
  // Both changes are worked out before recording_ takes its new value, since they compare the old
  // with the new.
  const bool started = recording && !recording_;
  const bool ended = !recording && recording_;
  recording_ = recording;
  // Forgets a Space or Return pressed earlier, so that its release does not tap the row after the
  // state has changed.
  armedKey_ = 0;
  if (started) {
    // Ends any draining left from the last recording, then takes the focus so that the key events
    // come to this row.
    release();
    setFocus(Qt::OtherFocusReason);
  }
  if (ended && hasFocus()) {
    // Await the release of each recorded key the row has not yet seen go up.
    const auto releasedAlready = [this](auto&& matches) {
      return std::any_of(releasedWhileRecording_.begin(), releasedWhileRecording_.end(), matches);
    };
    // For Shift+V with Shift let go before V, the release of Shift is already in the list, so only
    // V is awaited. Waiting for Shift as well would hold on until the timer ran out, and swallow
    // the next Shift typed.
    awaitedModifiers_.clear();
    for (const Modifier::Kind kind : modifiers.sortedKinds())
      if (!releasedAlready([&](const SeenKey& k) { return modifierKind(k.qtKey) == kind; }))
        awaitedModifiers_.push_back(kind);
    awaitedKey_ = key;
    if (key && releasedAlready([&](const SeenKey& k) { return isKey(k.code, k.keysym, k.qtKey, *key); }))
      awaitedKey_.reset();
    draining_ = true;
    drainCap_.start();
    // With nothing held and nothing awaited no release will come to end the draining, so it ends
    // here.
    if (held_.empty() && awaitedModifiers_.empty() && !awaitedKey_) release();
  }
  // Cleared only after the check above has used it, so the next recording starts with an empty
  // list.
  if (!recording_) releasedWhileRecording_.clear();
  announceIfChanged(spokenBefore);
  update();
}

// Tells whether the row keeps a key event from the rest of the window. While draining, that covers
// keys held and keys awaited; another key pressed then goes its normal way.
bool HotKeyChipRow::swallows(const QKeyEvent* event) const {
  if (recording_) return true;
  if (!draining_) return false;
  if (std::find(held_.begin(), held_.end(), codeOf(event)) != held_.end()) return true;
  if (const auto kind = modifierKind(event->key()))
    return std::find(awaitedModifiers_.begin(), awaitedModifiers_.end(), *kind) != awaitedModifiers_.end();
  return awaitedKey_ && isKey(event->nativeScanCode(), event->nativeVirtualKey(), event->key(), *awaitedKey_);
}

void HotKeyChipRow::noteKey(const QKeyEvent* event) {
  // A key held down repeats as releases and presses; counting those would make it look let go.
  if (event->isAutoRepeat()) return;
  const quint32 code = codeOf(event);
  const auto at = std::find(held_.begin(), held_.end(), code);
  if (event->type() == QEvent::KeyPress) {
    if (at == held_.end()) held_.push_back(code);
    return;
  }
  if (at != held_.end()) held_.erase(at);
  if (recording_) {
    // Kept for setHotKey(), which may come later and must know which recorded keys are already up.
    releasedWhileRecording_.push_back({event->nativeScanCode(), event->nativeVirtualKey(), event->key()});
    return;
  }
  if (const auto kind = modifierKind(event->key())) std::erase(awaitedModifiers_, *kind);
  else if (awaitedKey_ && isKey(event->nativeScanCode(), event->nativeVirtualKey(), event->key(), *awaitedKey_))
    awaitedKey_.reset();
  // The recorded keys and every key pressed here are up again: what follows is typed anew.
  if (held_.empty() && awaitedModifiers_.empty() && !awaitedKey_) release();
}

// Returns to normal key handling and forgets the keys followed so far. It may be called when no
// draining is under way.
void HotKeyChipRow::release() {
  draining_ = false;
  held_.clear();
  awaitedModifiers_.clear();
  awaitedKey_.reset();
  drainCap_.stop();
}

// An empty text hides the note and gives the chip back its place in the spoken text.
void HotKeyChipRow::setNote(const QString& text) {
  const QString spokenBefore = spokenText();
  if (note_->text() != text) note_->setText(text);
  note_->setHidden(text.isEmpty());
  announceIfChanged(spokenBefore);
  // The chip was added after the note and would lie above it, so a note with text is brought to
  // the front.
  if (!text.isEmpty()) note_->raise();
}

bool HotKeyChipRow::event(QEvent* event) {
  switch (event->type()) {
    case QEvent::ShortcutOverride:  // no shortcut of the window fires
      if (!swallows(static_cast<QKeyEvent*>(event))) break;
      event->accept();
      return true;
    case QEvent::KeyPress:  // Tab included: QWidget::event would move the focus on
    case QEvent::KeyRelease:
      if (!swallows(static_cast<QKeyEvent*>(event))) break;
      // Comes after the check because it may end the draining: the last release is still
      // swallowed, and the next key is not.
      noteKey(static_cast<QKeyEvent*>(event));
      event->accept();
      return true;
    default:
      break;
  }
  return QWidget::event(event);
}

void HotKeyChipRow::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
  pressed_ = true;
  event->accept();
}

void HotKeyChipRow::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
  // Counts as a tap only if the press began on this row and the release is still inside it, so
  // dragging away cancels.
  const bool tapped = pressed_ && rect().contains(event->position().toPoint());
  pressed_ = false;
  event->accept();
  if (tapped) onTap_();
}

void HotKeyChipRow::keyPressEvent(QKeyEvent* event) {
  if (activates(event)) {
    // The press only arms the row and the release taps it, so the key that starts a recording is
    // already up when it begins. Repeats from holding the key do not arm it.
    if (!event->isAutoRepeat()) armedKey_ = event->key();
    event->accept();
    return;
  }
  QWidget::keyPressEvent(event);
}

void HotKeyChipRow::keyReleaseEvent(QKeyEvent* event) {
  // Needs the same key that armed the row, so a release whose press went to another widget does
  // nothing.
  if (armedKey_ && event->key() == armedKey_ && !event->isAutoRepeat()) {
    armedKey_ = 0;
    event->accept();
    onTap_();
    return;
  }
  QWidget::keyReleaseEvent(event);
}

void HotKeyChipRow::focusInEvent(QFocusEvent* event) {
  QWidget::focusInEvent(event);
  update();
}

void HotKeyChipRow::focusOutEvent(QFocusEvent* event) {
  QWidget::focusOutEvent(event);
  // A key pressed here and let go elsewhere must not tap the row later.
  armedKey_ = 0;
  release();  // the keys' releases go elsewhere now
  update();
}

void HotKeyChipRow::paintEvent(QPaintEvent*) {
  // While recording, keys go to the hotkey and would not press the row, so the focus outline is
  // left out.
  if (!hasFocus() || recording_) return;
  // Where the keyboard is, for Space and Return.
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath outline;
  // The pen is 2 wide and centred on the path, so moving the path in by 1 keeps the whole stroke
  // inside the widget.
  outline.addRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 6, 6);
  painter.setPen(QPen(palette().color(QPalette::Highlight), 2));
  painter.drawPath(outline);
}
