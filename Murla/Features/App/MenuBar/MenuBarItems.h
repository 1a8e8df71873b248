#pragma once
// The tray menu's items that carry state of their own, built afresh each time the menu is shown. They
// read and write the shared settings and history directly and call their services; they send nothing to
// the root store.
//
//   paste-last     "Paste Last Transcript (<preview>)": pastes the newest transcript as it was when the
//                  menu was built, with the cancel sound when it could not be pasted (as the paste-last
//                  hotkey); disabled with an empty history
//   microphone     "Microphone: <choice>": System Default, then every input device, then "Refresh
//                  Microphones"; a choice writes "selectedMicrophoneID"
//   appearance     "Appearance: <choice>": System, Light, Dark; a choice writes "appAppearance" and applies it
//
// GUI thread only; the paste and the device reads run off it.
#include <QKeySequence>
#include <QString>
#include <optional>
#include <string>
#include <vector>

#include "Murla/Clients/Pasteboard/PasteboardClient.h"
#include "Murla/Clients/Recording/RecordingClient.h"
#include "Murla/Clients/SoundEffects/SoundEffectsClient.h"
#include "MurlaCore/History/TranscriptionHistory.h"
#include "MurlaCore/Keys/HotKey.h"
#include "MurlaCore/Settings/MurlaSettings.h"
#include "MurlaCore/Shared/Shared.h"

class MenuBarMicrophoneModel;
class QAction;
class QMenu;

// The newest transcript in brief: trimmed of white space at both ends, its first 40 user-perceived
// characters, and "…" when there were more. Empty for no text or only white space.
QString transcriptPreview(const std::optional<std::string>& lastText);

// A text as one line of a menu item: line breaks become spaces and "&" is doubled (a single "&" marks
// the item's mnemonic).
QString menuItemText(const QString& text);

// The item's shortcut from the paste-last-transcript hotkey: its key when that is a letter, a digit or
// one of , . / \ ' ; [ ] - = ` (nothing otherwise, nothing without a key); command → Super,
// option → Alt, shift, control, whichever side; fn is dropped.
QKeySequence pasteLastShortcut(const std::optional<HotKey>& hotkey);

// "System Default", the name of the chosen device, or "Unavailable" when it is not in the list.
QString microphoneChoiceName(const std::optional<std::string>& selectedMicrophoneID,
                             const std::vector<AudioInputDevice>& devices);
// "System Default (<name>)" with a named default device, else "System Default".
QString systemDefaultTitle(const std::optional<std::string>& defaultDeviceName);

QString appearanceTitle(AppAppearance appearance);

// The paste-last item, added to menu.
QAction* addCopyLastTranscriptButton(QMenu& menu, const Shared<TranscriptionHistory>& history,
                                     const Shared<MurlaSettings>& settings, PasteboardClient pasteboard,
                                     SoundEffectsClient sounds);

// The microphone submenu, added to menu. Its rows are built whenever it is about to show (starting a
// refresh of the model) and whenever the model changes while it exists.
QMenu* addMicrophonePicker(QMenu& menu, Shared<MurlaSettings> settings, MenuBarMicrophoneModel& model);

// The appearance submenu, added to menu.
QMenu* addAppearancePicker(QMenu& menu, Shared<MurlaSettings> settings);
