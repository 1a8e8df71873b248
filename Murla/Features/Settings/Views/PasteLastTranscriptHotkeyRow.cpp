/*
 * Shows the paste-last shortcut from the store's state and turns clicks into actions. A click
 * changes no widget here: it sends its action, and the new state shows at the next render(). The
 * constructor builds all widgets once, and render() then only changes what the chip shows and
 * which of the hint and the clear button is visible. Colours follow a separate path, from a
 * palette change to tintClearButton().
 */
#include "Murla/Features/Settings/Views/PasteLastTranscriptHotkeyRow.h"

#include <QEvent>
#include <QVBoxLayout>

#include "MurlaCore/Keys/KeyCaps.h"

namespace {
using F = SettingsFeature;

// "Use at least one modifier (Super, Alt, Shift, Ctrl) plus a key."
QString hintText() {
  // Joins the key names in the order of the list, giving "Super, Alt, Shift, Ctrl" for the
  // placeholder. fn is left out, so the hint does not offer it as a modifier.
  QStringList names;
  for (Modifier::Kind kind : {Modifier::Kind::command, Modifier::Kind::option, Modifier::Kind::shift,
                              Modifier::Kind::control})
    names << QString::fromUtf8(ModifierKind::keyName(kind));
  return QStringLiteral("Use at least one modifier (%1) plus a key.").arg(names.join(", "));
}
}  // namespace

// The click handler reads the member store_ when it runs, not the parameter, which has been moved
// from by then. The child widgets start without a parent; adding them to the row's layout hands
// them over.
PasteLastTranscriptHotkeyRow::PasteLastTranscriptHotkeyRow(SettingsStore store, QWidget* parent)
    : QWidget(parent),
      store_(std::move(store)),
      chipRow_(new HotKeyChipRow([this] { store_.send(F::startSettingPasteLastTranscriptHotkey{}); })),
      hint_(textLabel(hintText(), TextStyle::caption, true)),
      clear_(new QToolButton) {
  setObjectName("pasteLastTranscriptHotkeyRow");
  chipRow_->setObjectName("pasteLastChipRow");
  chipRow_->setAccessibleName("Paste Last Transcript shortcut");
  hint_->setObjectName("pasteLastHint");
  hint_->setWordWrap(true);
  clear_->setObjectName("clearPasteLastShortcutButton");
  clear_->setText("Clear shortcut");
  clear_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  clear_->setAutoRaise(true);
  clear_->setFont(textFont(TextStyle::caption, clear_->font()));
  clear_->setForegroundRole(QPalette::PlaceholderText);
  tintClearButton();

  auto* title = textLabel("Paste Last Transcript", TextStyle::subheadline);
  // Changes the weight on a copy of the label's own font, so the size from its text style stays.
  QFont semibold = title->font();
  semibold.setWeight(QFont::DemiBold);
  title->setFont(semibold);
  auto* explanation =
      textLabel("Assign a shortcut (modifier + key) to instantly paste your last transcription.", TextStyle::caption, true);
  explanation->setWordWrap(true);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(12);
  layout->addWidget(iconRow(Glyph::paste, column({title, explanation}, 2)));
  layout->addWidget(chipRow_);
  layout->addWidget(hint_);
  layout->addWidget(clear_, 0, Qt::AlignLeft);

  connect(clear_, &QToolButton::clicked, this, [this] { store_.send(F::clearPasteLastTranscriptHotkey{}); });
  // Comes last because it shows and hides the children: a widget made visible while it has no
  // parent would open as a window of its own.
  render();
}

// The new palette is set on the button, not on the row, so handling the change does not raise it
// again.
void PasteLastTranscriptHotkeyRow::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::PaletteChange) tintClearButton();
}

void PasteLastTranscriptHotkeyRow::tintClearButton() {
  // In the secondary colour of the row's palette, taken again when the appearance changes.
  const QColor secondary = palette().color(QPalette::PlaceholderText);
  QPalette buttonPalette = palette();
  buttonPalette.setColor(QPalette::ButtonText, secondary);
  clear_->setPalette(buttonPalette);
  // The icon is made for one given colour, so it has to be built anew along with the palette.
  clear_->setIcon(glyphIcon(Glyph::clear, secondary, true));
}

// Recording wins over a saved shortcut: with Ctrl + A saved and only Shift held while recording,
// the chip shows Shift. Once recording ends, the same call shows whatever is saved then. The key
// stays empty during recording, so only held modifiers appear.
void PasteLastTranscriptHotkeyRow::render() {
  const F::State& state = store_.state();
  const std::optional<HotKey> saved = state.kivSettings.get().pasteLastTranscriptHotkey;
  const bool recording = state.isSettingPasteLastTranscriptHotkey.get();
  if (recording) chipRow_->setHotKey(state.currentPasteLastModifiers, std::nullopt, true);
  else if (saved) chipRow_->setHotKey(saved->modifiers, saved->key, false);
  else chipRow_->setHotKey({}, std::nullopt, false);
  chipRow_->setNote(!recording && !saved ? QStringLiteral("Not set") : QString());
  hint_->setVisible(recording);
  // Needs recording to be off, while the hint needs it on, so the two are never shown together.
  clear_->setVisible(!recording && saved.has_value());
}
