#pragma once
// The in-memory flags that features and services share by name. Each is false until someone raises it
// and lives for the whole process; every holder of a key sees the same value.
//   isSettingHotKey                     the settings window is recording a new dictation hotkey; the
//                                       dictation's key handler then lets every event pass
//   isSettingPasteLastTranscriptHotkey  the same for the paste-last-transcript hotkey
//   isRemappingScratchpadFocused        the word-remapping scratchpad has the keyboard focus; a dictation
//                                       then skips the word rules and refine
//   isReviewingTranscript               a transcript waits in the review banner; Return and Escape belong
//                                       to the review
//   isQuitting                          the application is ending: a dictation whose recording has
//                                       ended is filed or kept, never deleted, and no new one starts
#include "MurlaCore/Shared/Shared.h"

namespace SharedFlags {
inline SharedKey<bool> isSettingHotKey() { return {"isSettingHotKey"}; }
inline SharedKey<bool> isSettingPasteLastTranscriptHotkey() { return {"isSettingPasteLastTranscriptHotkey"}; }
inline SharedKey<bool> isRemappingScratchpadFocused() { return {"isRemappingScratchpadFocused"}; }
inline SharedKey<bool> isReviewingTranscript() { return {"isReviewingTranscript"}; }
inline SharedKey<bool> isQuitting() { return {"isQuitting"}; }
}  // namespace SharedFlags
