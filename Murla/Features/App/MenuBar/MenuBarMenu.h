#pragma once
// The tray menu, built afresh each time it is about to show, top to bottom:
//
//   Check for Updates… / Update Available…     (with an update model)
//   Paste Last Transcript (<preview>)          its shortcut from the paste-last hotkey
//   ─
//   Microphone: <choice>  ▸
//   Appearance: <choice>  ▸
//   ─
//   Settings...                                Ctrl+,
//   ─
//   Quit                                       Ctrl+Q
//
// A tray host's popup may keep shortcut keys from reaching the items, so the menu matches the keys
// pressed while it is open against its items' shortcuts itself. GUI thread only.
#include <QMenu>
#include <functional>

#include "Murla/Clients/Pasteboard/PasteboardClient.h"
#include "Murla/Clients/SoundEffects/SoundEffectsClient.h"
#include "MurlaCore/History/TranscriptionHistory.h"
#include "MurlaCore/Settings/MurlaSettings.h"
#include "MurlaCore/Shared/Shared.h"

class CheckForUpdatesViewModel;
class MenuBarMicrophoneModel;

class MenuBarMenu : public QMenu {
 public:
  struct Items {
    Shared<TranscriptionHistory> history{historyFileKey()};
    Shared<MurlaSettings> settings{settingsFileKey()};
    PasteboardClient pasteboard;
    SoundEffectsClient sounds;  // the cancel sound of a failed paste
    MenuBarMicrophoneModel* microphones = nullptr;
    CheckForUpdatesViewModel* updates = nullptr;  // none: no update item
    std::function<void()> presentSettings;
    std::function<void()> quit;
  };

  explicit MenuBarMenu(Items items, QWidget* parent = nullptr);

  // Builds the content again from the shared settings and history (done on each aboutToShow).
  void rebuild();

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  Items items_;
  std::vector<QMenu*> submenus_;
};
