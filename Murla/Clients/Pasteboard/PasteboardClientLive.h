#pragma once
// The live text-insertion service (PasteboardClient.h) over the platform layers: the Qt clipboard, key
// posting (XTest or uinput), AT-SPI and the X11 focused window.
//
// paste, with "useClipboardPaste" on (the default): the clipboard's contents (every format) are saved,
// the text is put on it, the keys still held from the hotkey or chord that asked for the paste are
// waited for (modifiers still held after a second are released, so the paste is not read as another
// shortcut; any other key still held then means nothing is posted and the text is left on the
// clipboard: a key that is down swallows our press of it), and Ctrl+V is posted (Ctrl+Shift+V when
// the focused window is a terminal emulator; Shift+Insert for the xterm family, with the text also put
// on the PRIMARY selection, saved and put back like the clipboard). The saved contents are put back
// once the text was read after the keystroke and nobody asked again for a fifth of a second, but not
// before half a second (a busy target may read it seconds after the keystroke, a clipboard manager
// at once), or after five seconds when nobody read it; not at all when
// "copyToClipboard" is on (read after the keystroke was posted). The restore keeps a clipboard
// that someone changed after the paste, and a second paste before the restore keeps the contents saved
// by the first one, so the user's clipboard is never lost to a transcript. When no key can be posted at
// all the text is left on the clipboard for the user to paste.
// With "useClipboardPaste" off the text is typed through the keyboard layout; a text the layout cannot
// type (uinput sessions) is pasted through the clipboard instead.
//
// pasteToCapturedTarget raises the captured window, asks the captured element for the focus, waits
// 0.12 s, and inserts through accessibility; only a read-back of the text counts as inserted. Otherwise
// it raises the window again, waits 0.15 s and pastes through the clipboard (whatever
// "useClipboardPaste" says). An insertion that changed the element into something unexpected and could
// not be taken back is not pasted a second time: the text is left on the clipboard.
//
// Threads: operations block the calling thread and run one at a time; called on the GUI thread they run
// on a helper thread while the GUI thread keeps serving events. The clipboard is used on the GUI thread
// only; waits use the injected clock.
#include <chrono>
#include <functional>
#include <memory>

#include "Murla/Clients/Pasteboard/PasteboardClient.h"
#include "Murla/Platform/Accessibility/Accessibility.h"
#include "Murla/Platform/Clipboard/Clipboard.h"
#include "Murla/Platform/FocusWindow/FocusWindow.h"
#include "Murla/Platform/KeyPost/HeldKeys.h"
#include "Murla/Platform/KeyPost/KeyPoster.h"
#include "MurlaCore/Shared/MadeOnFirstUse.h"
#include "MurlaCore/Store/Clock.h"

// The settings the service reads, at the moment it needs them.
struct PasteSettings {
  bool useClipboardPaste = true;
  bool copyToClipboard = false;
};

// What the service works through. A piece left empty disables what needs it.
struct PasteboardPlatform {
  // Called once, on the GUI thread.
  std::function<std::unique_ptr<Clipboard>()> makeClipboard;
  // The PRIMARY selection, for terminals that paste it; likewise called once, on the GUI thread.
  std::function<std::unique_ptr<Clipboard>()> makePrimarySelection;
  std::shared_ptr<KeyPoster> keys;
  std::shared_ptr<Accessibility> accessibility;
  std::shared_ptr<FocusWindows> windows;
  Clock clock;
  std::function<PasteSettings()> settings;
};

namespace PasteTimings {
using namespace std::chrono_literals;
inline constexpr auto changeWaitLimit = 150ms;     // for the clipboard to report our write
inline constexpr auto changeWaitInterval = 5ms;
inline constexpr auto restoreDelay = 500ms;        // from the paste keystroke to the earliest restore
inline constexpr auto restoreReadGrace = 200ms;    // after the target's last read of the pasted text
inline constexpr auto restoreWaitLimit = 5s;       // for a target that never reads it
inline constexpr auto keyReleaseWaitLimit = 1s;    // for the keys of the hotkey or chord to be let go
inline constexpr auto keyReleasePollInterval = 10ms;
inline constexpr auto focusSettle = 120ms;         // after restoring the captured focus
inline constexpr auto reactivationSettle = 150ms;  // after raising the window again for the fallback
inline constexpr auto typingSettle = 100ms;        // when spare keys ran out in the middle of a text
inline constexpr auto typingCleanupDelay = 1s;     // before spare keys mapped for typing are unmapped
inline constexpr auto guiCallLimit = 10s;          // a GUI thread that does not answer in time is given up
}  // namespace PasteTimings

class PasteboardClientLive {
 public:
  // Needs the QGuiApplication to exist.
  explicit PasteboardClientLive(PasteboardPlatform platform);
  ~PasteboardClientLive();
  PasteboardClientLive(const PasteboardClientLive&) = delete;
  PasteboardClientLive& operator=(const PasteboardClientLive&) = delete;

  bool paste(const std::string& text);
  void copy(const std::string& text);
  void sendKeyboardCommand(const KeyboardCommand& command);
  void captureFocusTarget();
  ReviewPasteResult pasteToCapturedTarget(const std::string& text);

  // The record whose operations forward to the service (made on their first call, when it is not yet).
  static PasteboardClient record(std::shared_ptr<MadeOnFirstUse<PasteboardClientLive>> service);
  // The service on this session's platform (Qt clipboard, XTest or uinput, AT-SPI, X11 windows, the
  // live clock). Opening the platform's connections takes a while, so the service is made on first use
  // (or earlier, by make(): the application does once its hotkey is live). Create after the
  // QGuiApplication, on any thread. The settings are read from the shared settings record
  // (settingsFileKey) at each use, unless another source is given. `heldKeys`: the keys the session's key
  // tap sees held, for the uinput back end, which cannot ask the system.
  static std::shared_ptr<MadeOnFirstUse<PasteboardClientLive>> onFirstUse(
      std::function<PasteSettings()> settings = {}, std::shared_ptr<const HeldKeys> heldKeys = nullptr);
  // The record of onFirstUse's service.
  static PasteboardClient live(std::function<PasteSettings()> settings = {},
                               std::shared_ptr<const HeldKeys> heldKeys = nullptr);

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};
