#pragma once
// The text-insertion service: puts a finished transcript into the application that has the keyboard
// focus, copies text to the clipboard, posts key commands, and pastes a reviewed transcript into the
// element that had the focus when its recording started.
//
//   paste                  clipboard paste with restore (the default), or simulated typing when the
//                          setting "useClipboardPaste" is off; answers false when the text was not
//                          put in (it is left on the clipboard where the clipboard can be reached),
//                          for the caller to tell the user
//   copy                   the text becomes the clipboard's plain-text contents; nothing is restored
//   sendKeyboardCommand    posts the command's key presses (modifiers held around the key)
//   captureFocusTarget     remembers the focused element, its window and process (call when a recording
//                          starts)
//   pasteToCapturedTarget  inserts into the remembered element through accessibility, else raises its
//                          window and pastes through the clipboard; answers how the text went in
//
// Operations are blocking calls that return once the insertion has been posted (the restore of the
// clipboard may still be pending), callable from any thread; effects call them off the GUI thread.
// Failures are logged to the "Pasteboard" category; only paste and pasteToCapturedTarget answer whether
// the text went in.
#include <string>

#include "MurlaCore/Keys/KeyboardCommand.h"
#include "MurlaCore/Shared/Operation.h"

enum class ReviewPasteResult {
  // The text was read back from the captured element.
  insertedIntoElement,
  // The paste keystroke was posted, after raising the captured window where there was one.
  pastedWithClipboard,
  // Neither could be done (no way to post keys, or an insertion that could not be checked nor taken
  // back); the text is left on the clipboard so the user can paste it (unless the clipboard itself could
  // not be reached, which is logged).
  notPasted,
};

struct PasteboardClient {
  Operation<bool(const std::string&)> paste{"PasteboardClient.paste"};
  Operation<void(const std::string&)> copy{"PasteboardClient.copy"};
  Operation<void(const KeyboardCommand&)> sendKeyboardCommand{"PasteboardClient.sendKeyboardCommand"};
  Operation<void()> captureFocusTarget{"PasteboardClient.captureFocusTarget"};
  Operation<ReviewPasteResult(const std::string&)> pasteToCapturedTarget{"PasteboardClient.pasteToCapturedTarget"};
};
