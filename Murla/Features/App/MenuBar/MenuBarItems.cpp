/*
 * Builds the paste, microphone and appearance entries of a menu from the shared settings, the
 * transcription history and a microphone model. Small text helpers turn stored values into titles
 * and shortcuts, and the add functions put them on actions whose handlers write the choice back to
 * the settings or start the paste. The paste entry and the appearance submenu show the values read
 * when they were added, while the microphone submenu is refilled when it opens and when its model
 * reports a change. The microphone model is held by reference, so it has to outlive that submenu.
 */
#include "Murla/Features/App/MenuBar/MenuBarItems.h"

#include <QActionGroup>
#include <QMenu>
#include <QTextBoundaryFinder>

#include "Murla/Features/App/MenuBar/MenuBarMicrophoneModel.h"
#include "Murla/Features/App/Views/Appearance.h"
#include "Murla/Features/SharedViews/Glyphs.h"
#include "Murla/Platform/MainThread/BackgroundJobs.h"
#include "MurlaCore/Logging/MurlaLog.h"

namespace {
constexpr int previewGraphemes = 40;

// The history keeps its newest entry at the front. The text is copied out inside read, so nothing
// refers to the history afterwards; an empty history gives nullopt.
std::optional<std::string> newestText(const Shared<TranscriptionHistory>& history) {
  return history.read([](const TranscriptionHistory& h) {
    return h.history.empty() ? std::nullopt : std::optional<std::string>(h.history.front().text);
  });
}

// Maps a key to the Qt key shown beside the menu entry, or nullopt if it is not a letter, a digit
// or one of the listed punctuation keys.
std::optional<Qt::Key> shortcutKey(KeyboardKey key) {
  using K = KeyboardKey;
  switch (key) {
    // For these ASCII characters the X keysym and the Qt key share one number, such as 0x2c for
    // the comma, so a cast is enough.
    case K::comma: case K::period: case K::slash: case K::backslash: case K::quote: case K::semicolon:
    case K::leftBracket: case K::rightBracket: case K::minus: case K::equal: case K::grave:
      return static_cast<Qt::Key>(KeyboardKeys::keysym(key));
    default: break;
  }
  const std::uint32_t keysym = KeyboardKeys::keysym(key);
  // Letter keysyms are lower case but Qt numbers letter keys by their capitals: 'q' (0x71) becomes
  // 0x51, Qt::Key_Q.
  if (keysym >= 'a' && keysym <= 'z') return static_cast<Qt::Key>(keysym - 'a' + 'A');
  if (keysym >= '0' && keysym <= '9') return static_cast<Qt::Key>(keysym);  // keypad digits have keysyms of their own
  return std::nullopt;
}
}  // namespace

// Missing or blank text gives an empty string, which the caller takes as "no preview".
QString transcriptPreview(const std::optional<std::string>& lastText) {
  if (!lastText) return {};
  const QString trimmed = QString::fromStdString(*lastText).trimmed();
  if (trimmed.isEmpty()) return {};
  // Counting graphemes rather than UTF-16 units keeps a flag or an accented letter from being cut
  // in half; a flag of four units counts as one.
  QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, trimmed);
  int taken = 0;
  qsizetype end = 0;
  // With 39 graphemes the fortieth call returns -1 and the whole text is kept. With exactly 40 the
  // loop runs out with end at the text's size, so no ellipsis is added. With 45 the text is cut
  // after the fortieth.
  while (taken < previewGraphemes) {
    const qsizetype next = graphemes.toNextBoundary();
    if (next < 0) return trimmed;  // 40 or fewer
    end = next;
    ++taken;
  }
  if (end >= trimmed.size()) return trimmed;
  return trimmed.left(end) + QChar(0x2026);
}

QString menuItemText(const QString& text) {
  QString line = text;
  // The pair goes first, or a Windows line break would turn into two spaces.
  line.replace(QLatin1String("\r\n"), QLatin1String(" "));
  for (QChar breaking : {QChar('\n'), QChar('\r'), QChar('\t'), QChar(0x2028), QChar(0x2029), QChar(0x0b), QChar(0x0c)})
    line.replace(breaking, QChar(' '));
  // Qt menus read a single ampersand as a mnemonic marker; a doubled one is drawn as one.
  line.replace(QLatin1Char('&'), QLatin1String("&&"));
  return line;
}

// A hotkey made of modifiers alone has no key to show, so it gives an empty sequence, as does a
// key that shortcutKey cannot map.
QKeySequence pasteLastShortcut(const std::optional<HotKey>& hotkey) {
  if (!hotkey || !hotkey->key) return {};
  const auto key = shortcutKey(*hotkey->key);
  if (!key) return {};
  Qt::KeyboardModifiers modifiers;
  if (hotkey->modifiers.contains(Modifier::Kind::command)) modifiers |= Qt::MetaModifier;
  if (hotkey->modifiers.contains(Modifier::Kind::option)) modifiers |= Qt::AltModifier;
  if (hotkey->modifiers.contains(Modifier::Kind::shift)) modifiers |= Qt::ShiftModifier;
  if (hotkey->modifiers.contains(Modifier::Kind::control)) modifiers |= Qt::ControlModifier;
  return QKeySequence(QKeyCombination(modifiers, *key));
}

// Matches by id, not by name. A chosen device that is not in the list reads "Unavailable", and the
// stored choice is left alone.
QString microphoneChoiceName(const std::optional<std::string>& selectedMicrophoneID,
                             const std::vector<AudioInputDevice>& devices) {
  if (!selectedMicrophoneID) return "System Default";
  for (const auto& device : devices)
    if (device.id == *selectedMicrophoneID) return QString::fromStdString(device.name);
  return "Unavailable";
}

QString systemDefaultTitle(const std::optional<std::string>& defaultDeviceName) {
  if (defaultDeviceName && !defaultDeviceName->empty())
    return "System Default (" + QString::fromStdString(*defaultDeviceName) + ")";
  return "System Default";
}

QString appearanceTitle(AppAppearance appearance) {
  switch (appearance) {
    case AppAppearance::system: return "System";
    case AppAppearance::light: return "Light";
    case AppAppearance::dark: return "Dark";
  }
  // Reached only by a value outside the enumerators.
  return {};
}

QAction* addCopyLastTranscriptButton(QMenu& menu, const Shared<TranscriptionHistory>& history,
                                     const Shared<MurlaSettings>& settings, PasteboardClient pasteboard,
                                     SoundEffectsClient sounds) {
  const auto lastText = newestText(history);
  const QString preview = transcriptPreview(lastText);
  QString title = "Paste Last Transcript";
  // Escaping comes after the cut, so a doubled ampersand neither counts as two characters nor gets
  // split.
  if (!preview.isEmpty()) title += "  (" + menuItemText(preview) + ")";
  auto* action = menu.addAction(title);
  action->setObjectName("pasteLastTranscript");
  // Depends on there being a transcript, not on the preview: a blank one leaves the entry enabled
  // with the plain title.
  action->setEnabled(lastText.has_value());
  action->setShortcut(
      pasteLastShortcut(settings.read([](const MurlaSettings& s) { return s.pasteLastTranscriptHotkey; })));
  QObject::connect(action, &QAction::triggered, action, [lastText, pasteboard, sounds] {
    if (!lastText) return;
    // The text as it was when the menu was built, pasted into whatever has the focus once the menu is gone.
    // Not pasted: the text is on the clipboard, and the cancel sound tells the user that nothing went in.
    runInBackground([pasteboard, sounds, text = *lastText] {
      if (!pasteboard.paste(text)) sounds.play(SoundEffect::cancel);
    });
  });
  return action;
}

namespace {
// Rebuilds the submenu from scratch, its title included, so it can be called again whenever the
// settings or the devices change.
void fillMicrophoneRows(QMenu& submenu, Shared<MurlaSettings> settings, MenuBarMicrophoneModel& model) {
  submenu.clear();
  const auto selected = settings.read([](const MurlaSettings& s) { return s.selectedMicrophoneID; });
  submenu.setTitle("Microphone: " + microphoneChoiceName(selected, model.devices()));
  auto* group = new QActionGroup(&submenu);
  const auto choose = [settings](std::optional<std::string> id) {
    // The captured handle is const inside this lambda, so the write goes through a mutable copy.
    auto shared = settings;
    shared.withLock([&](MurlaSettings& s) { s.selectedMicrophoneID = id; });
  };
  auto* systemDefault = submenu.addAction(systemDefaultTitle(model.defaultDeviceName()));
  systemDefault->setObjectName("systemDefaultMicrophone");
  systemDefault->setCheckable(true);
  systemDefault->setChecked(!selected);
  group->addAction(systemDefault);
  QObject::connect(systemDefault, &QAction::triggered, systemDefault, [choose] { choose(std::nullopt); });
  if (!model.devices().empty()) {
    submenu.addSeparator();
    for (const auto& device : model.devices()) {
      auto* row = submenu.addAction(QString::fromStdString(device.name).replace('&', "&&"));
      row->setCheckable(true);
      // A nullopt selection equals no id, so only the default row is checked then; with an
      // unavailable device no row is.
      row->setChecked(selected == device.id);
      row->setData(QString::fromStdString(device.id));
      group->addAction(row);
      QObject::connect(row, &QAction::triggered, row, [choose, id = device.id] { choose(id); });
    }
  }
  submenu.addSeparator();
  auto* refresh = submenu.addAction(glyphIcon(Glyph::circularArrows), "Refresh Microphones");
  refresh->setObjectName("refreshMicrophones");
  QObject::connect(refresh, &QAction::triggered, &model, [&model] { model.refresh(); });
}
}  // namespace

QMenu* addMicrophonePicker(QMenu& menu, Shared<MurlaSettings> settings, MenuBarMicrophoneModel& model) {
  auto* submenu = new QMenu(&menu);
  submenu->setObjectName("microphoneMenu");
  fillMicrophoneRows(*submenu, settings, model);
  menu.addMenu(submenu);
  // The known devices are shown at once, with the current selection, before the model is asked to
  // look again; what it finds arrives through the changed signal below.
  QObject::connect(submenu, &QMenu::aboutToShow, submenu, [submenu, settings, &model] {
    fillMicrophoneRows(*submenu, settings, model);
    model.refresh();
  });
  QObject::connect(&model, &MenuBarMicrophoneModel::changed, submenu,
                   [submenu, settings, &model] { fillMicrophoneRows(*submenu, settings, model); });
  return submenu;
}

QMenu* addAppearancePicker(QMenu& menu, Shared<MurlaSettings> settings) {
  const auto current = settings.read([](const MurlaSettings& s) { return s.appAppearance; });
  auto* submenu = new QMenu("Appearance: " + appearanceTitle(current), &menu);
  submenu->setObjectName("appearanceMenu");
  auto* group = new QActionGroup(submenu);
  const std::pair<AppAppearance, Glyph> rows[] = {
      {AppAppearance::system, Glyph::appearance}, {AppAppearance::light, Glyph::sun}, {AppAppearance::dark, Glyph::moon}};
  for (const auto& [value, glyph] : rows) {
    auto* row = submenu->addAction(appearanceTitle(value));
    row->setCheckable(true);
    row->setChecked(value == current);
    if (value != current) row->setIcon(glyphIcon(glyph));  // the current row shows its check mark instead
    group->addAction(row);
    // The copies of value and settings belong to the handler, which runs long after the loop has
    // ended. The choice is stored first and then applied to the running app.
    QObject::connect(row, &QAction::triggered, row, [settings, value = value]() mutable {
      settings.withLock([&](MurlaSettings& s) { s.appAppearance = value; });
      applyAppearance(value);
    });
  }
  menu.addMenu(submenu);
  return submenu;
}
